// The texts compiled into the renderer are the script files byte for byte, the files the browser tests run.
#include "renderer/page_scripts.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace {

struct Script {
  const char* file;
  std::string_view (*text)();
};

constexpr Script kScripts[] = {
    {"cookie_hook.js", CookieHookScript},
    {"clipboard_hook.js", ClipboardHookScript},
    {"zoom_wheel_hook.js", ZoomWheelHookScript},
    {"popup_interception.js", PopupInterceptionScript},
    {"vdi_webview.js", VdiWebViewScript},
    {"close_unbridged_page.js", CloseUnbridgedPageScript},
};

TEST(PageScripts, CompiledTextIsTheScriptFile) {
  for (const Script& script : kScripts) {
    SCOPED_TRACE(script.file);
    const std::string file = ReadWholeFile(Widen(SourceDir() + "\\src\\renderer\\scripts\\" + script.file));
    ASSERT_FALSE(file.empty());
    EXPECT_EQ(script.text(), file);
  }
}

}  // namespace
