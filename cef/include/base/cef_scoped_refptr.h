// scoped_refptr: the counted reference behind CefRefPtr.
#ifndef CEF_INCLUDE_BASE_CEF_SCOPED_REFPTR_H_
#define CEF_INCLUDE_BASE_CEF_SCOPED_REFPTR_H_
#pragma once

#include <cstddef>
#include <functional>
#include <type_traits>
#include <utility>

// Holds one counted reference to an object that supplies AddRef and Release. Construction from a
// raw pointer or a copy raises the count, a move transfers the reference without touching it, and
// destruction releases it. Assignment is built on construction and swap, so the new reference is
// held before the old one is dropped. AdoptRef and release() are the two ways to pass a reference
// in or out without changing the count.
template <class T>
class scoped_refptr;

namespace base {

// Takes over a reference that already exists (the object's count is not raised).
template <typename T>
scoped_refptr<T> AdoptRef(T* obj);

// The new object starts with a count of 0 and the constructor raises it to 1, so AdoptRef would be
// wrong here for types based on RefCounted.
template <typename T, typename... Args>
scoped_refptr<T> MakeRefCounted(Args&&... args) {
  return scoped_refptr<T>(new T(std::forward<Args>(args)...));
}

template <typename T>
scoped_refptr<T> WrapRefCounted(T* t) {
  return scoped_refptr<T>(t);
}

}  // namespace base

template <class T>
class scoped_refptr {
 public:
  typedef T element_type;

  constexpr scoped_refptr() = default;
  constexpr scoped_refptr(std::nullptr_t) {}

  // Implicit, as in Chromium, so that "CefRefPtr<T> p = new T;" reads naturally.
  scoped_refptr(T* p) : ptr_(p) {
    if (ptr_)
      AddRef(ptr_);
  }

  // Needed beside the template below, because a template is not used as a copy constructor and the
  // implicit one would copy the pointer without AddRef.
  scoped_refptr(const scoped_refptr& r) : scoped_refptr(r.ptr_) {}

  // Takes part only where U* converts to T*, such as derived to base.
  template <typename U,
            typename = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  scoped_refptr(const scoped_refptr<U>& r) : scoped_refptr(r.get()) {}

  scoped_refptr(scoped_refptr&& r) noexcept : ptr_(r.ptr_) { r.ptr_ = nullptr; }

  template <typename U,
            typename = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  scoped_refptr(scoped_refptr<U>&& r) noexcept : ptr_(r.ptr_) {
    // Clearing the source keeps its destructor from releasing the reference that was just taken
    // over.
    r.ptr_ = nullptr;
  }

  ~scoped_refptr() {
    if (ptr_)
      Release(ptr_);
  }

  T* get() const { return ptr_; }

  T& operator*() const { return *ptr_; }
  T* operator->() const { return ptr_; }

  scoped_refptr& operator=(std::nullptr_t) {
    reset();
    return *this;
  }

  // The temporary takes its reference first, so assigning the pointer already held goes from 1 to
  // 2 and back to 1 instead of passing through 0.
  scoped_refptr& operator=(T* p) { return *this = scoped_refptr(p); }

  // By value, so that self-assignment and assignment from a member of *p work.
  scoped_refptr& operator=(scoped_refptr r) noexcept {
    swap(r);
    return *this;
  }

  // The member is null before the temporary releases the object, so code run by the object's
  // destructor already sees an empty pointer here.
  void reset() { scoped_refptr().swap(*this); }

  // Gives up the reference without releasing it.
  [[nodiscard]] T* release() {
    // The caller now owns one count and has to release it or hand it to AdoptRef.
    T* ptr = ptr_;
    ptr_ = nullptr;
    return ptr;
  }

  void swap(scoped_refptr& r) noexcept { std::swap(ptr_, r.ptr_); }

  explicit operator bool() const { return ptr_ != nullptr; }

  template <typename U>
  bool operator==(const scoped_refptr<U>& rhs) const {
    return ptr_ == rhs.get();
  }
  template <typename U>
  bool operator!=(const scoped_refptr<U>& rhs) const {
    return !operator==(rhs);
  }
  // Orders by address, which allows use as a key in ordered containers.
  template <typename U>
  bool operator<(const scoped_refptr<U>& rhs) const {
    return ptr_ < rhs.get();
  }

 protected:
  T* ptr_ = nullptr;

 private:
  template <typename U>
  friend scoped_refptr<U> base::AdoptRef(U*);
  // The converting move reads and clears ptr_ of another instantiation.
  template <typename U>
  friend class scoped_refptr;

  enum AdoptTag { kAdopt };
  scoped_refptr(T* p, AdoptTag) : ptr_(p) {}

  static void AddRef(T* ptr) { ptr->AddRef(); }
  static void Release(T* ptr) { ptr->Release(); }
};

namespace base {
template <typename T>
scoped_refptr<T> AdoptRef(T* obj) {
  return scoped_refptr<T>(obj, scoped_refptr<T>::kAdopt);
}
}  // namespace base

template <typename T, typename U>
bool operator==(const scoped_refptr<T>& lhs, const U* rhs) {
  return lhs.get() == rhs;
}
template <typename T, typename U>
bool operator==(const T* lhs, const scoped_refptr<U>& rhs) {
  return lhs == rhs.get();
}
template <typename T>
bool operator==(const scoped_refptr<T>& lhs, std::nullptr_t) {
  return !static_cast<bool>(lhs);
}
template <typename T>
bool operator==(std::nullptr_t, const scoped_refptr<T>& rhs) {
  return !static_cast<bool>(rhs);
}
template <typename T, typename U>
bool operator!=(const scoped_refptr<T>& lhs, const U* rhs) {
  return !(lhs == rhs);
}
template <typename T, typename U>
bool operator!=(const T* lhs, const scoped_refptr<U>& rhs) {
  return !(lhs == rhs);
}
template <typename T>
bool operator!=(const scoped_refptr<T>& lhs, std::nullptr_t) {
  return static_cast<bool>(lhs);
}
template <typename T>
bool operator!=(std::nullptr_t, const scoped_refptr<T>& rhs) {
  return static_cast<bool>(rhs);
}

template <typename T>
void swap(scoped_refptr<T>& lhs, scoped_refptr<T>& rhs) noexcept {
  lhs.swap(rhs);
}

namespace std {
// Hashes the address, in line with operator==, so two references to one object find the same
// entry.
template <typename T>
struct hash<scoped_refptr<T>> {
  size_t operator()(const scoped_refptr<T>& p) const noexcept {
    return std::hash<T*>()(p.get());
  }
};
}  // namespace std

#endif  // CEF_INCLUDE_BASE_CEF_SCOPED_REFPTR_H_
