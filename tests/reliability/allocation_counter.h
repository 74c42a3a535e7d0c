// Live heap blocks of the whole test process, counted by replacing the
// global operator new and delete (allocation_counter.cpp). The library's
// only allocation is one session per Begin, so a session that End does not
// free shows here exactly, where a memory figure would hide it in noise.
#pragma once

namespace reliability {

long live_allocations();

}  // namespace reliability
