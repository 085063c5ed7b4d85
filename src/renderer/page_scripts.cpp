#include "renderer/page_scripts.h"

#include "page_scripts_data.inc"

namespace {

// Every generated array ends in a NUL byte that is not part of the script.
template <size_t N>
std::string_view TextOf(const unsigned char (&bytes)[N]) {
  return std::string_view(reinterpret_cast<const char*>(bytes), N - 1);
}

}  // namespace

std::string_view CookieHookScript() { return TextOf(kCookieHookScriptText); }
std::string_view ClipboardHookScript() { return TextOf(kClipboardHookScriptText); }
std::string_view ZoomWheelHookScript() { return TextOf(kZoomWheelHookScriptText); }
std::string_view PopupInterceptionScript() { return TextOf(kPopupInterceptionScriptText); }
std::string_view VdiWebViewScript() { return TextOf(kVdiWebViewScriptText); }
std::string_view CloseUnbridgedPageScript() { return TextOf(kCloseUnbridgedPageScriptText); }
