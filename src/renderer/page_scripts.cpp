#include "renderer/page_scripts.h"

namespace {

#include "page_scripts_data.inc"

// Every generated array ends in a NUL byte that is not part of the script.
template <size_t N>
std::string TextOf(const unsigned char (&bytes)[N]) {
  return std::string(reinterpret_cast<const char*>(bytes), N - 1);
}

}  // namespace

namespace page_scripts {

// Made on first use, on the renderer's main thread (function-local statics are initialised thread-safely).
const std::string& CookieHookScript() {
  static const std::string text = TextOf(kCookieHookScriptText);
  return text;
}
const std::string& ClipboardHookScript() {
  static const std::string text = TextOf(kClipboardHookScriptText);
  return text;
}
const std::string& ZoomWheelHookScript() {
  static const std::string text = TextOf(kZoomWheelHookScriptText);
  return text;
}
const std::string& PopupInterceptionScript() {
  static const std::string text = TextOf(kPopupInterceptionScriptText);
  return text;
}
const std::string& VdiWebViewScript() {
  static const std::string text = TextOf(kVdiWebViewScriptText);
  return text;
}
const std::string& CloseUnbridgedPageScript() {
  static const std::string text = TextOf(kCloseUnbridgedPageScriptText);
  return text;
}

}  // namespace page_scripts
