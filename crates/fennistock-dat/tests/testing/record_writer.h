// The tests use the DAT writer library under the test-support namespace.
#pragma once

#include "fennistock/dat/writer/record_writer.h"

namespace fennistock::testing {
using namespace ::fennistock::dat::writer;  // NOLINT: the writer's names, as the tests know them
}  // namespace fennistock::testing
