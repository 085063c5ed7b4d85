// "Page.captureScreenshot" for the stand-in: the render widget's content,
// drawn into a bitmap with GDI (PrintWindow, so a hidden or covered widget
// gives its page too, as Chromium's surface copy does), encoded as JPEG by
// jpeg_encoder.h and as PNG by the Windows Imaging Component.
#ifndef CEF_LIBCEF_SCREENSHOT_CAPTURE_H_
#define CEF_LIBCEF_SCREENSHOT_CAPTURE_H_
#pragma once

#include <windows.h>

#include <optional>
#include <string>

#include "include/cef_values.h"

namespace cef_standin {

enum class ImageFormat { kJpeg, kPng };

// The client area of |window| encoded as |format| (|quality| 0..100 for
// JPEG); none when the area is empty or a step fails.
std::optional<std::string> CaptureWindowImage(HWND window, ImageFormat format,
                                              int quality);

// A DevTools method's answer: success and the "result" or "error" object.
struct DevToolsAnswer {
  bool success = true;
  std::string result_json = "{}";
};

// Page.captureScreenshot of |widget| with the method's |params| (format
// "png" by default, "jpeg" with quality 0..100, else 80), as Chromium's page
// handler answers it.
DevToolsAnswer CaptureScreenshotAnswer(HWND widget,
                                       CefRefPtr<CefDictionaryValue> params);

}  // namespace cef_standin

#endif  // CEF_LIBCEF_SCREENSHOT_CAPTURE_H_
