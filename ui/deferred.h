#pragma once

#include <functional>
#include <utility>

// A component of the window that is built the first time it is used rather than with the window:
// the user sees the same component, and start-up does not pay for one that may never be shown.
// It reads like a pointer to the component; the builder gives it its owner.
template <typename T>
class Deferred {
  public:
    explicit Deferred(std::function<T*()> build) : build_(std::move(build)) {}

    T* get() {
        if (object_ == nullptr) object_ = build_();
        return object_;
    }
    T* operator->() { return get(); }
    operator T*() { return get(); }

  private:
    std::function<T*()> build_;
    T* object_ = nullptr;
};
