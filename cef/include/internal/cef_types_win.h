// Windows-specific types: main arguments and window information.
#ifndef CEF_INCLUDE_INTERNAL_CEF_TYPES_WIN_H_
#define CEF_INCLUDE_INTERNAL_CEF_TYPES_WIN_H_
#pragma once

#include <windows.h>

#include "include/internal/cef_string.h"
#include "include/internal/cef_types_geometry.h"
#include "include/internal/cef_types_runtime.h"

// Maps CEF's handle names to Win32 types and lays out the C structures for the program instance
// and for creating a browser window.
#define cef_cursor_handle_t HCURSOR
#define cef_event_handle_t MSG*
#define cef_window_handle_t HWND

#define kNullCursorHandle NULL
#define kNullEventHandle NULL
#define kNullWindowHandle NULL

#ifdef __cplusplus
extern "C" {
#endif

typedef struct _cef_main_args_t {
  HINSTANCE instance;
} cef_main_args_t;

typedef struct _cef_window_info_t {
  // Must hold sizeof(cef_window_info_t); the C++ wrapper fills it in through StructTraits::init.
  size_t size;

  // What CreateWindowEx() is given.
  DWORD ex_style;
  // The one string here, and so the one field that CefWindowInfoTraits lists for copying and
  // freeing.
  cef_string_t window_name;
  DWORD style;
  cef_rect_t bounds;
  cef_window_handle_t parent_window;
  HMENU menu;

  int windowless_rendering_enabled;
  int shared_texture_enabled;
  int external_begin_frame_enabled;

  // The browser's window once it exists (windowed rendering only).
  cef_window_handle_t window;

  cef_runtime_style_t runtime_style;
} cef_window_info_t;

#ifdef __cplusplus
}
#endif

#endif  // CEF_INCLUDE_INTERNAL_CEF_TYPES_WIN_H_
