// base::RefCounted and base::RefCountedThreadSafe with their deletion traits.
#ifndef CEF_INCLUDE_BASE_CEF_REF_COUNTED_H_
#define CEF_INCLUDE_BASE_CEF_REF_COUNTED_H_
#pragma once

#include <utility>

#include "include/base/cef_atomic_ref_count.h"
#include "include/base/cef_scoped_refptr.h"

namespace base {
namespace subtle {

// Provides intrusive reference counting as base classes, one counted with a plain int and one with
// an atomic. The count lives inside the object and starts at 0, so the first scoped_refptr brings
// it to 1. When Release takes the count to 0, the derived template passes the object to
// Traits::Destruct, which by default deletes it as a T. A caller must not touch the object after
// giving up its own reference.
class RefCountedBase {
 public:
  RefCountedBase(const RefCountedBase&) = delete;
  RefCountedBase& operator=(const RefCountedBase&) = delete;

  bool HasOneRef() const { return ref_count_ == 1; }
  bool HasAtLeastOneRef() const { return ref_count_ >= 1; }

 protected:
  RefCountedBase() = default;
  ~RefCountedBase() = default;

  void AddRef() const { ++ref_count_; }
  // Answers true when the last reference went away.
  bool Release() const { return --ref_count_ == 0; }

 private:
  // Mutable so that const objects can be shared and counted too.
  mutable int ref_count_ = 0;
};

class RefCountedThreadSafeBase {
 public:
  RefCountedThreadSafeBase(const RefCountedThreadSafeBase&) = delete;
  RefCountedThreadSafeBase& operator=(const RefCountedThreadSafeBase&) = delete;

  // Another thread may change the count right after the read; a true answer is lasting only while
  // the caller holds that single reference and nobody else can copy it.
  bool HasOneRef() const { return ref_count_.IsOne(); }
  bool HasAtLeastOneRef() const { return !ref_count_.IsZero(); }

 protected:
  RefCountedThreadSafeBase() = default;
  ~RefCountedThreadSafeBase() = default;

  void AddRef() const { ref_count_.Increment(); }
  // Answers true when the last reference went away.
  bool Release() const { return !ref_count_.Decrement(); }

 private:
  mutable AtomicRefCount ref_count_;
};

}  // namespace subtle

template <class T, typename Traits>
class RefCounted;

template <typename T>
struct DefaultRefCountedTraits {
  static void Destruct(const T* x) {
    RefCounted<T, DefaultRefCountedTraits>::DeleteInternal(x);
  }
};

// Counted from one thread only.
template <class T, typename Traits = DefaultRefCountedTraits<T>>
class RefCounted : public subtle::RefCountedBase {
 public:
  RefCounted() = default;
  RefCounted(const RefCounted&) = delete;
  RefCounted& operator=(const RefCounted&) = delete;

  void AddRef() const { subtle::RefCountedBase::AddRef(); }

  void Release() const {
    // The cast to T makes the deletion run T's destructor, since the destructor here is not
    // virtual.
    if (subtle::RefCountedBase::Release())
      Traits::Destruct(static_cast<const T*>(this));
  }

 protected:
  ~RefCounted() = default;

 private:
  // Lets the traits reach the private DeleteInternal. Because the delete happens inside
  // RefCounted, a class with a private destructor needs to befriend only RefCounted.
  friend struct DefaultRefCountedTraits<T>;
  template <typename U>
  static void DeleteInternal(const U* x) {
    delete x;
  }
};

template <class T, typename Traits>
class RefCountedThreadSafe;

// Deletes the object on whichever thread dropped the last reference.
template <typename T>
struct DefaultRefCountedThreadSafeTraits {
  static void Destruct(const T* x) {
    RefCountedThreadSafe<T, DefaultRefCountedThreadSafeTraits>::DeleteInternal(
        x);
  }
};

// Counted from any thread; Traits::Destruct decides where the object dies
// (see CefDeleteOnThread in include/wrapper/cef_helpers.h).
template <class T, typename Traits = DefaultRefCountedThreadSafeTraits<T>>
class RefCountedThreadSafe : public subtle::RefCountedThreadSafeBase {
 public:
  RefCountedThreadSafe() = default;
  RefCountedThreadSafe(const RefCountedThreadSafe&) = delete;
  RefCountedThreadSafe& operator=(const RefCountedThreadSafe&) = delete;

  void AddRef() const { subtle::RefCountedThreadSafeBase::AddRef(); }

  void Release() const {
    // With two references left, Decrement returns true and nothing happens. With one left it
    // returns false, so exactly one thread gets to call Destruct.
    if (subtle::RefCountedThreadSafeBase::Release())
      Traits::Destruct(static_cast<const T*>(this));
  }

 protected:
  ~RefCountedThreadSafe() = default;

 private:
  friend struct DefaultRefCountedThreadSafeTraits<T>;
  template <typename U>
  static void DeleteInternal(const U* x) {
    delete x;
  }
};

// A counted wrapper around a plain value.
template <typename T>
class RefCountedData
    : public base::RefCountedThreadSafe<base::RefCountedData<T>> {
 public:
  // Value-initializes, so a RefCountedData<int> starts at 0.
  RefCountedData() : data() {}
  RefCountedData(const T& in_value) : data(in_value) {}
  RefCountedData(T&& in_value) : data(std::move(in_value)) {}

  // Only the count is atomic; access to the value from several threads needs its own
  // synchronization.
  T data;

 private:
  friend class base::RefCountedThreadSafe<base::RefCountedData<T>>;
  ~RefCountedData() = default;
};

}  // namespace base

#endif  // CEF_INCLUDE_BASE_CEF_REF_COUNTED_H_
