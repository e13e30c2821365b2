#pragma once

// A test executable that links address_reuse.cpp replaces the global operator new and delete with ones over
// malloc and free that can hand a deleted object's block to the next object: an allocator may reuse an
// address at once (glibc usually does), AddressSanitizer's quarantine never does, and a fault that needs a
// reused address would otherwise pass unseen under the sanitizers. Only one executable per such test: the
// replacement spans the whole program.

#include <cstddef>

namespace addressreuse {

// The block of the object at `address` is held back when it is deleted on this thread, and the next
// allocation of `size` bytes on this thread gets it.
void reuseOnNextAllocation(const void* address, std::size_t size);
// Whether a block is still held back or awaited (false once it was handed on); clears what is left.
bool finish();

} // namespace addressreuse
