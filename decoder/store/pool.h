#pragma once

#include <memory>
#include <vector>

namespace quarvel {

// Large objects that are used again, as they were left, once nobody holds them any more.
template <class T>
class Pool {
 public:
  // The arguments construct a new object when none is free.
  template <class... Arguments>
  std::shared_ptr<T> acquire(const Arguments&... arguments) {
    for (const std::shared_ptr<T>& object : m_cObjects) {
      if (object.use_count() == 1) return object;
    }
    return m_cObjects.emplace_back(std::make_shared<T>(arguments...));
  }

 private:
  std::vector<std::shared_ptr<T>> m_cObjects;
};

}  // namespace quarvel
