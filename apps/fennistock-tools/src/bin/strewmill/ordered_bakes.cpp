#include "ordered_bakes.h"

#include <sched.h>

#include <algorithm>
#include <exception>
#include <new>

#include "fennistock/common/landblock_id.h"

namespace fennistock::tool {

unsigned usable_cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return static_cast<unsigned>(std::max(1, CPU_COUNT(&set)));
}

OrderedBakes::OrderedBakes(const strewmill::Baker& baker, std::span<const uint16_t> landblocks,
                           strewmill::BakeMode mode, unsigned workers, size_t window)
    : baker_(baker), landblocks_(landblocks), mode_(mode), window_(std::max<size_t>(window, 1)) {
  if (workers == 0 || landblocks.empty()) return;
  slots_.resize(window_);
  threads_.reserve(workers);
  for (unsigned k = 0; k < workers; ++k) threads_.emplace_back([this] { work(); });
}

OrderedBakes::~OrderedBakes() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  space_.notify_all();
  for (std::thread& t : threads_) t.join();
}

BakedLandblock OrderedBakes::bake_one(size_t index) const {
  // An exception (an allocation that fails) becomes this landblock's error, which ends the run
  // when the consumer reaches it, as it would on the consumer's own thread.
  try {
    BakedLandblock baked{baker_.bake(LandblockId(landblocks_[index]), mode_), {}};
    if (baked.bake.ok() && !baked.bake->skipped) strewmill::append_jsonl(baked.jsonl, baked.bake->placements);
    return baked;
  } catch (const std::bad_alloc&) {
    return BakedLandblock{Error("out of memory"), {}};
  } catch (const std::exception& e) {
    return BakedLandblock{Error(e.what()), {}};
  }
}

void OrderedBakes::work() {
  std::unique_lock lock(mutex_);
  while (true) {
    while (!stop_ && handed_out_ < landblocks_.size() && handed_out_ >= consumed_ + window_) {
      ++workers_waiting_;
      space_.wait(lock);
      --workers_waiting_;
    }
    if (stop_ || handed_out_ >= landblocks_.size()) return;
    const size_t index = handed_out_++;
    lock.unlock();
    BakedLandblock baked = bake_one(index);
    lock.lock();
    slots_[index % window_].emplace(std::move(baked));
    // Only the consumer waiting for this very result needs waking.
    if (consumer_waiting_ && index == consumed_) ready_.notify_one();
  }
}

BakedLandblock OrderedBakes::next() {
  if (threads_.empty()) return bake_one(consumed_++);
  std::unique_lock lock(mutex_);
  std::optional<BakedLandblock>& slot = slots_[consumed_ % window_];
  while (!slot.has_value()) {
    // Rather than sit idle while a worker bakes the result due next, bake one ahead as well.
    if (handed_out_ < landblocks_.size() && handed_out_ < consumed_ + window_) {
      const size_t index = handed_out_++;
      lock.unlock();
      BakedLandblock baked = bake_one(index);
      lock.lock();
      slots_[index % window_].emplace(std::move(baked));
      continue;
    }
    consumer_waiting_ = true;
    ready_.wait(lock);
    consumer_waiting_ = false;
  }
  BakedLandblock baked = std::move(*slot);
  slot.reset();
  ++consumed_;
  if (workers_waiting_ > 0) space_.notify_one();
  return baked;
}

}  // namespace fennistock::tool
