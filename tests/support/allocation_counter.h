// Heap blocks of the whole test process, counted by replacing the global
// operator new and delete (allocation_counter.cpp). The library allocates
// one session per Begin and, for a session that reads padded rows on
// Windows, one block on its first padded frame, so a session that End does
// not free, or an allocation where none may be, shows here exactly, where
// a memory figure would hide it in noise. The same replacement can make allocations
// fail, to show what the library does when memory is short. Link the
// allocation_counter library to get it; valgrind replaces operator new
// itself, so nothing counts or fails there.
#pragma once

namespace test_support {

// Blocks allocated and not yet freed.
long live_allocations();

// Blocks allocated since the process started.
long total_allocations();

// Allocations refused by RefuseAllocations since the process started.
long refused_allocations();

// While one lives, every allocation its thread asks for fails, as when
// memory is short: nothrow new gives null, the other forms throw
// std::bad_alloc; or, with `first` 0 or more, only the first `first` of
// them. Keep its scope to the call under test; they do not nest.
class RefuseAllocations {
public:
    explicit RefuseAllocations(long first = -1);
    ~RefuseAllocations();
    RefuseAllocations(const RefuseAllocations&) = delete;
    RefuseAllocations& operator=(const RefuseAllocations&) = delete;
};

}  // namespace test_support
