// Counts every heap allocation of this process: malloc and its relatives
// are interposed here (operator new ends in malloc), so calls made from
// inside the loaded library are counted too.
#pragma once

#include <cstdint>

namespace bench {

std::uint64_t allocations_so_far();

}  // namespace bench
