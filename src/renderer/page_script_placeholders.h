// Stand-in texts of the injected page scripts until the real ones are built into the renderer.
#pragma once

#include <string>

namespace page_scripts {

inline const std::string& CookieHookScript() {
  static const std::string text = "/* cookie hook */";
  return text;
}
inline const std::string& ClipboardHookScript() {
  static const std::string text = "/* clipboard hook */";
  return text;
}
inline const std::string& ZoomWheelHookScript() {
  static const std::string text = "/* zoom wheel hook */";
  return text;
}
inline const std::string& PopupInterceptionScript() {
  static const std::string text = "/* popup interception */";
  return text;
}
inline const std::string& VdiWebViewScript() {
  static const std::string text = "/* page bridge */";
  return text;
}
inline const std::string& CloseUnbridgedPageScript() {
  static const std::string text = "if (typeof VDIWebView !== 'function') window.close();";
  return text;
}

}  // namespace page_scripts
