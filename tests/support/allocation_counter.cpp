#include "tests/support/allocation_counter.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<long> g_live{0};
std::atomic<long> g_total{0};
std::atomic<long> g_refused{0};
thread_local int t_refusing = 0;      // RefuseAllocations alive on this thread
thread_local long t_refusals_left = -1;  // how many more it refuses; -1: every one

void* counted(std::size_t size) noexcept {
    if (t_refusing > 0 && t_refusals_left != 0) {
        if (t_refusals_left > 0) --t_refusals_left;
        g_refused.fetch_add(1, std::memory_order_relaxed);
        return nullptr;
    }
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block != nullptr) {
        g_live.fetch_add(1, std::memory_order_relaxed);
        g_total.fetch_add(1, std::memory_order_relaxed);
    }
    return block;
}

void released(void* block) noexcept {
    if (block == nullptr) return;
    g_live.fetch_sub(1, std::memory_order_relaxed);
    std::free(block);
}

}  // namespace

void* operator new(std::size_t size) {
    if (void* block = counted(size)) return block;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return counted(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return counted(size); }
void operator delete(void* block) noexcept { released(block); }
void operator delete[](void* block) noexcept { released(block); }
void operator delete(void* block, std::size_t) noexcept { released(block); }
void operator delete[](void* block, std::size_t) noexcept { released(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { released(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { released(block); }

namespace test_support {

long live_allocations() { return g_live.load(std::memory_order_relaxed); }
long total_allocations() { return g_total.load(std::memory_order_relaxed); }
long refused_allocations() { return g_refused.load(std::memory_order_relaxed); }

RefuseAllocations::RefuseAllocations(long first) {
    ++t_refusing;
    t_refusals_left = first;
}
RefuseAllocations::~RefuseAllocations() {
    --t_refusing;
    t_refusals_left = -1;
}

}  // namespace test_support
