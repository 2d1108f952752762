#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

namespace quarvel {

inline constexpr size_t kCacheLine = 64;

template <class T>
struct CacheLineAllocator {
  using value_type = T;
  static constexpr std::align_val_t kAlignment{kCacheLine};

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

// Zeros that start on a cache line. Unlike a vector's, the pages of a large block cost nothing until they are written.
template <class T>
class ZeroedBlock {
 public:
  ZeroedBlock() = default;
  explicit ZeroedBlock(size_t count) : m_pcMemory(std::calloc(count * sizeof(T) + kCacheLine, 1)) {
    if (!m_pcMemory) std::abort();
  }

  T* data() const {
    char* const memory = static_cast<char*>(m_pcMemory.get());
    return reinterpret_cast<T*>(memory + (-reinterpret_cast<uintptr_t>(memory) & (kCacheLine - 1)));
  }

 private:
  struct Free {
    void operator()(void* memory) const { std::free(memory); }
  };

  std::unique_ptr<void, Free> m_pcMemory;
};

}  // namespace quarvel
