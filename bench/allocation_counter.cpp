/*
 * Replaces the malloc family with versions that each add one to a relaxed atomic counter and then
 * forward to glibc's internal entry points, so allocations_so_far reports every counted allocation
 * made by the process, including those from the loaded library.
 */
#include "allocation_counter.h"

#include <errno.h>
#include <stdlib.h>

#include <atomic>

// glibc's own entry points, which its malloc family forwards to.
extern "C" {
// Forwarding here rather than to malloc itself keeps the replacements below from calling
// themselves.
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
}

namespace {
std::atomic<std::uint64_t> allocations{0};

// Relaxed order is enough because the count is read only as a running total and orders no other
// memory.
void count() { allocations.fetch_add(1, std::memory_order_relaxed); }
}  // namespace

namespace bench {
std::uint64_t allocations_so_far() { return allocations.load(std::memory_order_relaxed); }
}  // namespace bench

extern "C" {

void* malloc(size_t size) noexcept {
    count();
    return __libc_malloc(size);
}

void* calloc(size_t count_of, size_t size) noexcept {
    count();
    return __libc_calloc(count_of, size);
}

void* realloc(void* block, size_t size) noexcept {
    count();
    return __libc_realloc(block, size);
}

void* aligned_alloc(size_t alignment, size_t size) noexcept {
    count();
    return __libc_memalign(alignment, size);
}

void* memalign(size_t alignment, size_t size) noexcept {
    count();
    return __libc_memalign(alignment, size);
}

int posix_memalign(void** out, size_t alignment, size_t size) noexcept {
    count();
    void* block = __libc_memalign(alignment, size);
    // Failure is reported through the return value, and *out is left unwritten.
    if (block == nullptr) return ENOMEM;
    *out = block;
    return 0;
}

}  // extern "C"
