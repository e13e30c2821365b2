/*
 * Replaces every global operator new and delete with versions over malloc and free that can pass
 * one chosen block straight to the next allocation. reuseOnNextAllocation arms a watch on an
 * address. When that address is deleted on the arming thread, release parks the block in g_held
 * instead of freeing it. The next allocation of exactly g_size bytes on that thread then takes it
 * back. finish disarms whichever step is still pending and frees a parked block.
 */
#include "address_reuse.h"

#include <atomic>
#include <cstdlib>
#include <new>
#include <thread>

namespace {

// Written by the test's thread before `watched` is published; read by whichever thread allocates.
std::thread::id g_owner;
std::size_t g_size = 0;
std::atomic<const void*> g_watched { nullptr };
std::atomic<void*> g_held { nullptr };

void* allocate(std::size_t size) noexcept
{
    void* held = g_held.load(std::memory_order_acquire);
    // The compare-exchange lets only one allocation take the held block, so it is never handed out
    // twice.
    if (held && size == g_size && std::this_thread::get_id() == g_owner
        && g_held.compare_exchange_strong(held, nullptr))
        return held;
    // malloc(0) may return null, which operator new would turn into bad_alloc; asking for one byte
    // keeps zero-size requests valid.
    return std::malloc(size ? size : 1);
}

void release(void* block) noexcept
{
    if (!block)
        return;
    const void* watched = g_watched.load(std::memory_order_acquire);
    // Only the first matching delete is parked: the exchange clears the watch, so later deletes of
    // that address are freed normally.
    if (block == watched && std::this_thread::get_id() == g_owner
        && g_watched.compare_exchange_strong(watched, nullptr)) {
        g_held.store(block, std::memory_order_release);
        return;
    }
    std::free(block);
}

} // namespace

namespace addressreuse {

void reuseOnNextAllocation(const void* address, std::size_t size)
{
    g_owner = std::this_thread::get_id();
    g_size = size;
    g_watched.store(address, std::memory_order_release);
}

bool finish()
{
    const bool waiting = g_watched.exchange(nullptr) != nullptr;
    void* held = g_held.exchange(nullptr);
    std::free(held);
    // True means reuse did not complete: either the watched object was never deleted, or its block
    // was never allocated again.
    return waiting || held;
}

} // namespace addressreuse

void* operator new(std::size_t size)
{
    if (void* block = allocate(size))
        return block;
    throw std::bad_alloc();
}

void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void operator delete(void* block) noexcept { release(block); }
void operator delete[](void* block) noexcept { release(block); }
void operator delete(void* block, std::size_t) noexcept { release(block); }
void operator delete[](void* block, std::size_t) noexcept { release(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { release(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { release(block); }
