// base::WeakPtr and base::WeakPtrFactory: references that go null when the
// factory invalidates them (usually from the owner's destructor).
#ifndef CEF_INCLUDE_BASE_CEF_WEAK_PTR_H_
#define CEF_INCLUDE_BASE_CEF_WEAK_PTR_H_
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <type_traits>

namespace base {

namespace internal {
// Shared between a factory and its weak pointers; false once invalidated.
using WeakFlag = std::shared_ptr<std::atomic_bool>;
}  // namespace internal

// Gives out non-owning pointers that share one atomic flag with their factory. GetWeakPtr creates
// the flag on first use, and invalidation sets it to false and lets go of it, so later weak
// pointers get a fresh flag while the old ones stay null.
template <typename T>
class WeakPtrFactory;

template <typename T>
class WeakPtr {
 public:
  WeakPtr() = default;
  WeakPtr(std::nullptr_t) {}

  template <typename U,
            typename = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  WeakPtr(const WeakPtr<U>& other) : ptr_(other.ptr_), flag_(other.flag_) {}

  // The result does not keep the object alive, so it is usable only while the owner cannot be
  // destroyed on another thread.
  T* get() const { return flag_ && flag_->load() ? ptr_ : nullptr; }

  T& operator*() const { return *get(); }
  T* operator->() const { return get(); }
  explicit operator bool() const { return get() != nullptr; }

  void reset() {
    ptr_ = nullptr;
    flag_.reset();
  }

  bool MaybeValid() const { return flag_ && flag_->load(); }
  // Tells an invalidated pointer from one that was empty or reset, which has no flag.
  bool WasInvalidated() const { return ptr_ && flag_ && !flag_->load(); }

 private:
  template <typename U>
  friend class WeakPtr;
  friend class WeakPtrFactory<T>;

  WeakPtr(T* ptr, internal::WeakFlag flag) : ptr_(ptr), flag_(std::move(flag)) {}

  T* ptr_ = nullptr;
  internal::WeakFlag flag_;
};

template <typename T>
bool operator==(const WeakPtr<T>& p, std::nullptr_t) {
  return !p;
}
template <typename T>
bool operator!=(const WeakPtr<T>& p, std::nullptr_t) {
  return static_cast<bool>(p);
}

// Best declared as the owner's last member: it is then destroyed first, and weak pointers go null
// before the other members are gone.
template <typename T>
class WeakPtrFactory {
 public:
  explicit WeakPtrFactory(T* ptr) : ptr_(ptr) {}
  WeakPtrFactory(const WeakPtrFactory&) = delete;
  WeakPtrFactory& operator=(const WeakPtrFactory&) = delete;
  ~WeakPtrFactory() { InvalidateWeakPtrs(); }

  WeakPtr<T> GetWeakPtr() {
    if (!flag_)
      flag_ = std::make_shared<std::atomic_bool>(true);
    return WeakPtr<T>(ptr_, flag_);
  }

  void InvalidateWeakPtrs() {
    if (flag_) {
      flag_->store(false);
      flag_.reset();
    }
  }

  // The factory itself accounts for one use of the flag.
  bool HasWeakPtrs() const { return flag_ && flag_.use_count() > 1; }

 private:
  T* const ptr_;
  internal::WeakFlag flag_;
};

}  // namespace base

#endif  // CEF_INCLUDE_BASE_CEF_WEAK_PTR_H_
