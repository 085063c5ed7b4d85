#include "renderer/page_scripts.h"

namespace {

#include "page_scripts_data.inc"

// One text per generated array, made on first use. Every array ends in a NUL byte that is not part of the
// script.
template <const auto& bytes>
const std::string& TextOf() {
  static const std::string text(reinterpret_cast<const char*>(bytes), sizeof(bytes) - 1);
  return text;
}

}  // namespace

namespace page_scripts {

const std::string& CookieHookScript() { return TextOf<kCookieHookScriptText>(); }
const std::string& ClipboardHookScript() { return TextOf<kClipboardHookScriptText>(); }
const std::string& ZoomWheelHookScript() { return TextOf<kZoomWheelHookScriptText>(); }
const std::string& PopupInterceptionScript() { return TextOf<kPopupInterceptionScriptText>(); }
const std::string& VdiWebViewScript() { return TextOf<kVdiWebViewScriptText>(); }
const std::string& CloseUnbridgedPageScript() { return TextOf<kCloseUnbridgedPageScriptText>(); }

}  // namespace page_scripts
