// The shell's state registry: one shared value per type, kept for the life
// of the process. Registering a type twice keeps the first value.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <typeindex>

namespace tovik::shell {

class StateRegistry {
 public:
  // Registers the value; answers false (and keeps the first) when the type
  // is registered already.
  template <class T>
  bool manage(std::shared_ptr<T> value) {
    std::lock_guard lock(mutex_);
    return values_.emplace(std::type_index(typeid(T)), std::move(value)).second;
  }

  // The registered value, or null.
  template <class T>
  std::shared_ptr<T> get() const {
    std::lock_guard lock(mutex_);
    auto it = values_.find(std::type_index(typeid(T)));
    if (it == values_.end()) return nullptr;
    return std::static_pointer_cast<T>(it->second);
  }

 private:
  mutable std::mutex mutex_;
  std::map<std::type_index, std::shared_ptr<void>> values_;
};

}  // namespace tovik::shell
