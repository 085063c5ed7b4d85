// Keys the user presses in a page: the browser shortcuts that the remote side owns are withheld from the
// page and, where the table says so, reported to the host.
#include <functional>
#include <unordered_map>

#include "browser/browser_ctrl.h"
#include "browser/keyboard_shortcuts.h"
#include "channel/browser_pipe_client.h"
#include "foundation/trace.h"

// Matches each key event against a fixed table and acts on the class it finds.
// LookupKeyboardShortcut reduces the event to a key code and its Shift, Ctrl and Alt bits, and
// anything unlisted falls back to the harmless {0, 0} entry. OnCefPreKeyEvent then withholds the
// key, reports it, does both or does neither. With NumLock on, Ctrl+Shift+T still becomes {'T',
// kCtrl | kShift}: "reopenClosedTab" is reported and the page never sees the key.
NUV_TRACE_FILE("browser_ctrl_keys.cpp")

namespace {

struct KeyCombo {
  int32_t windows_key_code;
  uint32_t modifiers;
  bool operator==(const KeyCombo&) const = default;
};

struct KeyComboHash {
  size_t operator()(const KeyCombo& k) const {
    // The key code fills the upper 32 bits and the modifiers the lower 32, so two different combos
    // never pack to the same number.
    return std::hash<uint64_t>()((static_cast<uint64_t>(static_cast<uint32_t>(k.windows_key_code)) << 32) |
                                 k.modifiers);
  }
};

constexpr uint32_t kShift = EVENTFLAG_SHIFT_DOWN;
constexpr uint32_t kCtrl = EVENTFLAG_CONTROL_DOWN;
constexpr uint32_t kAlt = EVENTFLAG_ALT_DOWN;
constexpr uint32_t kModifierMask = kShift | kCtrl | kAlt;
constexpr int32_t kConsume = 1;
constexpr int32_t kPass = 2;
constexpr int32_t kPassAndReport = 3;

// The {0, 0} entry has to stay, because the lookup dereferences it without a check. Modifiers
// match exactly: Ctrl+Alt+T finds nothing.
const std::unordered_map<KeyCombo, KeyAction, KeyComboHash> KeyboardShortcutTable = {
    {{0, 0}, {kPass, "noAction"}},
    {{'T', kCtrl}, {kConsume, "newTab"}},
    {{'T', kCtrl | kShift}, {kConsume, "reopenClosedTab"}},
    {{'W', kCtrl}, {kConsume, "closeTab"}},
    {{VK_F4, kCtrl}, {kConsume, "closeTab"}},
    {{VK_NEXT, kCtrl}, {kConsume, "nextTab"}},
    {{VK_TAB, kCtrl}, {kConsume, "nextTab"}},
    {{VK_PRIOR, kCtrl}, {kConsume, "previousTab"}},
    {{VK_TAB, kCtrl | kShift}, {kConsume, "previousTab"}},
    {{'N', kCtrl}, {kConsume, "newWindow"}},
    {{'W', kCtrl | kShift}, {kConsume, "closeWindow"}},
    {{VK_F4, kAlt}, {kConsume, "closeWindow"}},
    {{'N', kCtrl | kShift}, {kConsume, "incognitoWindow"}},
    {{'D', kCtrl}, {kConsume, "bookmarkPage"}},
    {{'H', kCtrl}, {kConsume, "openHistory"}},
    {{'J', kCtrl}, {kConsume, "openDownloads"}},
    {{'R', kCtrl}, {kConsume, "refresh"}},
    {{VK_F5, 0}, {kConsume, "refresh"}},
    {{VK_LEFT, kAlt}, {kPass, "back"}},
    {{VK_F3, 0}, {kPass, "findNext"}},
    {{'F', kCtrl}, {kPass, "find"}},
    {{'G', kCtrl}, {kPass, "findNext"}},
    {{'G', kCtrl | kShift}, {kPass, "findPrevious"}},
    {{'0', kCtrl}, {kPassAndReport, "resetZoom"}},
    {{VK_OEM_PLUS, kCtrl}, {kPassAndReport, "zoomIn"}},
    {{VK_OEM_MINUS, kCtrl}, {kPassAndReport, "zoomOut"}},
};

}  // namespace

KeyAction LookupKeyboardShortcut(const CefKeyEvent& event) {
  KeyCombo combo{0, 0};
  // Only a raw key-down is looked up; key-up and character events keep {0, 0}, so one press is
  // reported once per key-down.
  if (event.type == KEYEVENT_RAWKEYDOWN) combo = {event.windows_key_code, event.modifiers & kModifierMask};
  auto found = KeyboardShortcutTable.find(combo);
  if (found == KeyboardShortcutTable.end()) found = KeyboardShortcutTable.find(KeyCombo{0, 0});
  return found->second;
}

std::string BuildUserInputEventJson(const std::string& command) {
  // The command is inserted without escaping, so table commands must contain no quotes or
  // backslashes.
  return R"({ "source":"client", "cmd":"processUserInputEvent", "eventType":")" + command + R"("})";
}

bool CBrowserCtrl::OnCefPreKeyEvent(CefRefPtr<CefBrowser>, const CefKeyEvent& event, CefEventHandle, bool*) {
  const KeyAction action = LookupKeyboardShortcut(event);
  if (action.action_class != kConsume && action.action_class != kPassAndReport) return false;
  TRACE_FLOW("CBrowserCtrl::OnCefPreKeyEvent", action.command, action.action_class);
  if (pipe_client_)
    pipe_client_->SendMessage_BrowserJSONMessageC2H(browser_id_.load(), BuildUserInputEventJson(action.command));
  else
    TRACE_ERROR("CBrowserCtrl::OnCefPreKeyEvent", "no pipe client", action.command);
  // A consumed key is withheld even when the report could not be sent.
  return action.action_class == kConsume;
}
