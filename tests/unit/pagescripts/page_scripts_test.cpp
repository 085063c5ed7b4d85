// The texts compiled into the renderer are the script files byte for byte, the files the browser tests run.
#include "renderer/page_scripts.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace {

struct Script {
  const char* file;
  const std::string& (*text)();
};

constexpr Script kScripts[] = {
    {"cookie_hook.js", page_scripts::CookieHookScript},
    {"clipboard_hook.js", page_scripts::ClipboardHookScript},
    {"zoom_wheel_hook.js", page_scripts::ZoomWheelHookScript},
    {"popup_interception.js", page_scripts::PopupInterceptionScript},
    {"vdi_webview.js", page_scripts::VdiWebViewScript},
    {"close_unbridged_page.js", page_scripts::CloseUnbridgedPageScript},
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
