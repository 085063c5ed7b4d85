// CefBaseRefCounted: the counted base of every CEF interface, and
// IMPLEMENT_REFCOUNTING for the classes that implement them.
#ifndef CEF_INCLUDE_CEF_BASE_H_
#define CEF_INCLUDE_CEF_BASE_H_
#pragma once

#include "include/base/cef_atomic_ref_count.h"
#include "include/base/cef_build.h"
#include "include/base/cef_logging.h"
#include "include/base/cef_ref_counted.h"
#include "include/internal/cef_ptr.h"
#include "include/internal/cef_types_wrappers.h"
#include "include/internal/cef_win.h"

// Sets one counting contract for the interfaces, so a CefRefPtr can hold an object without knowing
// its concrete class. CefRefCount keeps the number, and IMPLEMENT_REFCOUNTING puts one in a
// concrete class, forwards the four methods to it and deletes the object when Release takes the
// count to zero.
class CefBaseRefCounted {
 public:
  virtual void AddRef() const = 0;
  // Answers true when this call deleted the object.
  virtual bool Release() const = 0;
  virtual bool HasOneRef() const = 0;
  virtual bool HasAtLeastOneRef() const = 0;

 protected:
  // Protected, so code holding an interface pointer must call Release and cannot delete the object
  // under its other owners.
  virtual ~CefBaseRefCounted() {}
};

// Interfaces whose objects have a single owner instead of a count.
class CefBaseScoped {
 public:
  virtual ~CefBaseScoped() {}
};

class CefRefCount {
 public:
  // Starts at zero because a new object has no owner yet. The first CefRefPtr makes it 1, and
  // dropping that one brings it back to 0 and deletes the object.
  CefRefCount() : ref_count_(0) {}
  // A copied count would include references that nobody holds on the copy.
  CefRefCount(const CefRefCount&) = delete;
  CefRefCount& operator=(const CefRefCount&) = delete;

  void AddRef() const { ref_count_.Increment(); }
  // Answers true when the count reached zero.
  bool Release() const { return !ref_count_.Decrement(); }
  bool HasOneRef() const { return ref_count_.IsOne(); }
  bool HasAtLeastOneRef() const { return !ref_count_.IsZero(); }

 private:
  // Mutable, so references to const objects can be counted too.
  mutable base::AtomicRefCount ref_count_;
};

// Put it last in the class, since it leaves the access level at private, and end it with a
// semicolon to close the member declaration. Interfaces inherit CefBaseRefCounted virtually, so a
// class with several handlers still shares this one counter.
#define IMPLEMENT_REFCOUNTING(ClassName)                             \
 public:                                                             \
  void AddRef() const override { ref_count_.AddRef(); }              \
  bool Release() const override {                                    \
    if (ref_count_.Release()) {                                      \
      delete static_cast<const ClassName*>(this);                    \
      return true;                                                   \
    }                                                                \
    return false;                                                    \
  }                                                                  \
  bool HasOneRef() const override { return ref_count_.HasOneRef(); } \
  bool HasAtLeastOneRef() const override {                           \
    return ref_count_.HasAtLeastOneRef();                            \
  }                                                                  \
                                                                     \
 private:                                                            \
  CefRefCount ref_count_

#endif  // CEF_INCLUDE_CEF_BASE_H_
