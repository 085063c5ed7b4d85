// What the stand-in's render widget shows in place of a rendered page: the
// committed page's title, its URL and the text of its body, so that a
// screenshot tells which page it is. UI thread.
#ifndef CEF_LIBCEF_RENDER_WIDGET_PAINT_H_
#define CEF_LIBCEF_RENDER_WIDGET_PAINT_H_
#pragma once

#include <windows.h>

#include <string>

namespace cef_standin {

// The page committed in |widget|; repaints it.
void ShowPageInWidget(HWND widget, const std::string& title,
                      const std::string& url, const std::string& html);

// The widget procedure's painting: WM_PAINT, WM_PRINTCLIENT (what
// PrintWindow and so the screenshots use), WM_ERASEBKGND, and forgetting the
// page at WM_NCDESTROY. True with |*result| set when the message was handled.
bool HandleWidgetPaintMessage(HWND widget, UINT message, WPARAM wparam,
                              LRESULT* result);

// The body's text: tags, scripts and styles dropped, white space collapsed.
std::string PageBodyText(const std::string& html);

}  // namespace cef_standin

#endif  // CEF_LIBCEF_RENDER_WIDGET_PAINT_H_
