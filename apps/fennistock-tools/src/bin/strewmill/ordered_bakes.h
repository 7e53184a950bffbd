// OrderedBakes: landblocks baked on worker threads ahead of one consumer, which takes the results
// in list order. The bake is pure given the Baker's caches, so only the consumer (the driver, which
// writes the files and the log lines) decides what the run does; the workers only compute.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "fennistock/common/error.h"
#include "fennistock/strewmill/baker.h"

namespace fennistock::tool {

// A landblock's bake with its file text already formatted.
struct BakedLandblock {
  ResultOr<strewmill::LandblockBake> bake;
  std::string jsonl;  // the JSON-lines file's bytes; empty for a skip or a failure
};

class OrderedBakes {
 public:
  // With `workers` 0 every bake runs on the consumer's thread when it asks for it. Otherwise the
  // workers bake ahead, and so does the consumer while the result it asked for is not ready; at
  // most `window` results are ahead of the consumer at any time, so memory stays flat.
  OrderedBakes(const strewmill::Baker& baker, std::span<const uint16_t> landblocks, strewmill::BakeMode mode,
               unsigned workers, size_t window);
  OrderedBakes(const OrderedBakes&) = delete;
  OrderedBakes& operator=(const OrderedBakes&) = delete;
  // Stops the workers (a bake in progress finishes) and joins them.
  ~OrderedBakes();

  // The next landblock's result, in list order; blocks until it is ready.
  // REQUIRES: fewer calls than landblocks.
  BakedLandblock next();

 private:
  BakedLandblock bake_one(size_t index) const;
  void work();

  const strewmill::Baker& baker_;
  std::span<const uint16_t> landblocks_;
  strewmill::BakeMode mode_;
  size_t window_;

  std::mutex mutex_;
  std::condition_variable ready_;  // a result arrived
  std::condition_variable space_;  // the consumer took one, or stop
  std::vector<std::optional<BakedLandblock>> slots_;  // result i at i % window_
  size_t handed_out_ = 0;  // next index a worker takes
  size_t consumed_ = 0;    // next index the consumer takes
  bool stop_ = false;
  bool consumer_waiting_ = false;  // the consumer waits on ready_ for result consumed_
  unsigned workers_waiting_ = 0;   // workers waiting on space_
  std::vector<std::thread> threads_;
};

// The number of cores this process may run on (its CPU affinity), at least 1.
[[nodiscard]] unsigned usable_cores();

}  // namespace fennistock::tool
