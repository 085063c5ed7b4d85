// Thread checks and thread-bound deletion.
#ifndef CEF_INCLUDE_WRAPPER_CEF_HELPERS_H_
#define CEF_INCLUDE_WRAPPER_CEF_HELPERS_H_
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "include/base/cef_bind.h"
#include "include/base/cef_callback.h"
#include "include/base/cef_logging.h"
#include "include/cef_task.h"
#include "include/wrapper/cef_closure_task.h"

// Asserts which thread code runs on and deletes objects on a chosen thread. The macros rest on
// DCHECK, so they test only where DCHECK is enabled, and they never move work to another thread.
// The deletion traits do move it, by posting a task when needed.
#define CEF_REQUIRE_UI_THREAD() DCHECK(CefCurrentlyOn(TID_UI));
#define CEF_REQUIRE_IO_THREAD() DCHECK(CefCurrentlyOn(TID_IO));
#define CEF_REQUIRE_FILE_BACKGROUND_THREAD() \
  DCHECK(CefCurrentlyOn(TID_FILE_BACKGROUND));
#define CEF_REQUIRE_FILE_USER_VISIBLE_THREAD() \
  DCHECK(CefCurrentlyOn(TID_FILE_USER_VISIBLE));
#define CEF_REQUIRE_FILE_USER_BLOCKING_THREAD() \
  DCHECK(CefCurrentlyOn(TID_FILE_USER_BLOCKING));
#define CEF_REQUIRE_RENDERER_THREAD() DCHECK(CefCurrentlyOn(TID_RENDERER));

// Deletion traits for base::RefCountedThreadSafe: the object dies on |thread|
// (at once when the last reference goes there, otherwise through a task).
template <CefThreadId thread>
struct CefDeleteOnThread {
  // Posts itself at most once: the second call runs on |thread|, where the check succeeds and the
  // object is deleted.
  template <typename T>
  static void Destruct(const T* x) {
    if (CefCurrentlyOn(thread)) {
      delete x;
    } else {
      // The reference count has already reached zero, so the task must carry a bare pointer;
      // taking a new reference would lead to a second destruction.
      CefPostTask(thread, base::BindOnce(&CefDeleteOnThread<thread>::Destruct<T>,
                                         base::Unretained(x)));
    }
  }
};

// These give each thread a plain type name to pass as the traits argument; Destruct is inherited.
struct CefDeleteOnUIThread : public CefDeleteOnThread<TID_UI> {};
struct CefDeleteOnIOThread : public CefDeleteOnThread<TID_IO> {};
struct CefDeleteOnFileBackgroundThread
    : public CefDeleteOnThread<TID_FILE_BACKGROUND> {};
struct CefDeleteOnFileUserVisibleThread
    : public CefDeleteOnThread<TID_FILE_USER_VISIBLE> {};
struct CefDeleteOnFileUserBlockingThread
    : public CefDeleteOnThread<TID_FILE_USER_BLOCKING> {};
struct CefDeleteOnRendererThread : public CefDeleteOnThread<TID_RENDERER> {};

#endif  // CEF_INCLUDE_WRAPPER_CEF_HELPERS_H_
