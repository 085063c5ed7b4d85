// Windows wrappers: CefMainArgs and CefWindowInfo.
#ifndef CEF_INCLUDE_INTERNAL_CEF_WIN_H_
#define CEF_INCLUDE_INTERNAL_CEF_WIN_H_
#pragma once

#include "include/internal/cef_types_win.h"
#include "include/internal/cef_types_wrappers.h"

// Builds the Windows versions of the structure wrappers: CefMainArgs carries the program instance,
// CefWindowInfo the settings for a browser window. A new CefWindowInfo is zeroed apart from its
// size, and a SetAs method then fills in the fields for a child, popup or windowless browser.
// Those methods write only the fields they need, so values from an earlier SetAs call remain
// unless Reset comes in between.
#define CefCursorHandle cef_cursor_handle_t
#define CefEventHandle cef_event_handle_t
#define CefWindowHandle cef_window_handle_t

using CefMainArgsTraits = cef_internal::StructTraits<cef_main_args_t>;

class CefMainArgs : public CefStructBase<CefMainArgsTraits> {
 public:
  typedef CefStructBase<CefMainArgsTraits> parent;

  CefMainArgs() : parent() {}
  explicit CefMainArgs(const cef_main_args_t& r) : parent(r) {}
  explicit CefMainArgs(HINSTANCE hInstance) : parent() { instance = hInstance; }
};

using CefWindowInfoTraits =
    cef_internal::StructTraits<cef_window_info_t,
                               &cef_window_info_t::window_name>;

class CefWindowInfo : public CefStructBase<CefWindowInfoTraits> {
 public:
  typedef CefStructBase<CefWindowInfoTraits> parent;

  CefWindowInfo() : parent() {}
  explicit CefWindowInfo(const cef_window_info_t& r) : parent(r) {}
  CefWindowInfo(const CefWindowInfo& r) : parent(r) {}
  CefWindowInfo& operator=(const CefWindowInfo& r) {
    parent::operator=(r);
    return *this;
  }

  // A child window of |parent| at |windowBounds| (parent client coordinates).
  void SetAsChild(CefWindowHandle parent, const CefRect& windowBounds) {
    style = WS_CHILD | WS_CLIPCHILDREN | WS_CLIPSIBLINGS | WS_TABSTOP |
            WS_VISIBLE;
    // Here |parent| is the window handle; the parameter hides the class's typedef of the same
    // name.
    parent_window = parent;
    bounds = windowBounds;
  }

  // A top-level window owned by |parent|.
  void SetAsPopup(CefWindowHandle parent, const CefString& windowName) {
    style = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | WS_CLIPSIBLINGS |
            WS_VISIBLE;
    parent_window = parent;
    // Windows accepts CW_USEDEFAULT only for overlapped windows, so these bounds depend on the
    // WS_OVERLAPPEDWINDOW style set above.
    bounds.x = CW_USEDEFAULT;
    bounds.y = CW_USEDEFAULT;
    bounds.width = CW_USEDEFAULT;
    bounds.height = CW_USEDEFAULT;
    // Takes a copy, so |windowName| need not outlive the call.
    cef_string_copy(windowName.c_str(), windowName.length(), &window_name);
  }

  void SetAsWindowless(CefWindowHandle parent) {
    windowless_rendering_enabled = TRUE;
    parent_window = parent;
    // Windowless rendering goes with the Alloy style, so this replaces any style chosen earlier.
    runtime_style = CEF_RUNTIME_STYLE_ALLOY;
  }
};

#endif  // CEF_INCLUDE_INTERNAL_CEF_WIN_H_
