// Heap blocks of the whole test process, counted by replacing the global
// operator new and delete (allocation_counter.cpp). The library's only
// allocation is one session per Begin, so a session that End does not free,
// or an allocation where none may be, shows here exactly, where a memory
// figure would hide it in noise. Link the allocation_counter library to
// get it; valgrind replaces operator new itself, so nothing counts there.
#pragma once

namespace test_support {

// Blocks allocated and not yet freed.
long live_allocations();

// Blocks allocated since the process started.
long total_allocations();

}  // namespace test_support
