#pragma once

#include <cstddef>
#include <new>
#include <vector>

namespace quarvel {

template <class T>
struct CacheLineAllocator {
  using value_type = T;
  static constexpr std::align_val_t kAlignment{64};

  CacheLineAllocator() = default;
  template <class U>
  explicit CacheLineAllocator(const CacheLineAllocator<U>&) {}

  T* allocate(size_t count) { return static_cast<T*>(::operator new(count * sizeof(T), kAlignment)); }
  void deallocate(T* memory, size_t) { ::operator delete(memory, kAlignment); }
  bool operator==(const CacheLineAllocator&) const = default;
};

// A vector that starts on a cache line.
template <class T>
using AlignedBuffer = std::vector<T, CacheLineAllocator<T>>;

}  // namespace quarvel
