// Owners of Win32 handles.
#pragma once

#include <windows.h>

// Owns one handle and closes it when it goes. Null and INVALID_HANDLE_VALUE both mean "none".
class Handle {
 public:
  explicit Handle(HANDLE handle = INVALID_HANDLE_VALUE) : handle_(handle) {}
  virtual ~Handle();
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;

  HANDLE get() const { return handle_; }
  bool IsValid() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }
  // Closes the handle held before.
  void Reset(HANDLE handle = INVALID_HANDLE_VALUE);

 private:
  HANDLE handle_;
};

// An unnamed manual-reset event, not signalled at creation; invalid when it could not be created.
class SimpleEvent : public Handle {
 public:
  SimpleEvent();
};
