// The windows Chromium makes inside a windowed browser, as CEF's native
// Windows platform delegate builds them
// (libcef/browser/native/browser_platform_delegate_native_win.cc): under
// the browser window the views widget "Chrome_WidgetWin_0" fills its client
// area, and under that the render widget "Chrome_RenderWidgetHostHWND"
// (Chromium's legacy render widget window) receives the page's input. A
// navigation that moves to another renderer gets a new render widget (the
// old one goes with its renderer's view). Drop-down lists and similar popups
// of a page are top-level "Chrome_WidgetWin_1" tool windows owned by the
// browser window.
//
// UI thread only.
#ifndef CEF_LIBCEF_BROWSER_WINDOWS_H_
#define CEF_LIBCEF_BROWSER_WINDOWS_H_

#include <windows.h>

#include <string>

namespace cef_standin {

// The module that holds the stand-in: its window classes are registered
// for it.
HINSTANCE StandinModule();

class BrowserWindows {
 public:
  // |widget_class| is the render widget's registered class; |create_param|
  // its creation parameter.
  BrowserWindows(const wchar_t* widget_class, void* create_param)
      : widget_class_(widget_class), create_param_(create_param) {}

  // Makes the views widget and the render widget inside |browser_window|.
  void Create(HWND browser_window);
  // The browser window's client area changed.
  void Resize(int width, int height);
  // A navigation committed |url|: a different site than the last one moves
  // to another renderer, with a new render widget in place of the old.
  void Committed(const std::string& url);

  HWND views_widget() const { return views_widget_; }
  HWND render_widget() const { return render_widget_; }

  // A page's drop-down list: a hidden tool window owned by |owner|.
  static HWND CreateToolWindow(HWND owner, int x, int y, int width,
                               int height);
  // Shows it. Windows raises EVENT_OBJECT_SHOW for that; Wine does not, so it
  // is raised here.
  static void ShowToolWindow(HWND tool_window);

 private:
  HWND MakeRenderWidget();

  const wchar_t* const widget_class_;
  void* const create_param_;
  HWND views_widget_ = nullptr;
  HWND render_widget_ = nullptr;
  // The site (scheme and host) of the last committed URL; empty for none.
  std::string site_;
};

}  // namespace cef_standin

#endif  // CEF_LIBCEF_BROWSER_WINDOWS_H_
