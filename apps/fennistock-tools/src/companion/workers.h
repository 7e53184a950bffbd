// Work spread over the cores the companion tools may use.
#pragma once

#include <cstddef>
#include <functional>

#include "ordered_bakes.h"

namespace fennistock::companion {

// The number of CPUs in the process's affinity mask (sched_getaffinity), at least 1: the bake's
// own rule.
using tool::usable_cores;

// Calls fn(i) once for every i in [0, n), on up to `threads` threads (the calling thread is one of
// them), taking the indices in ascending order. Returns when every call has returned. An exception
// thrown by fn stops the hand-out of further indices and is rethrown here.
void parallel_for(size_t n, unsigned threads, const std::function<void(size_t)>& fn);

}  // namespace fennistock::companion
