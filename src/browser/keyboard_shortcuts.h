// The browser shortcuts: which keys are withheld from the page and which are reported to the host.
#pragma once

#include <cstdint>
#include <string>

#include "include/cef_keyboard_handler.h"

struct KeyAction {
  // 1: consumed and reported; 2: passed on, not reported; 3: passed on and reported.
  int32_t action_class = 2;
  std::string command;
};

// The action of a raw key down under its key code and its shift, control and alt flags; every other event,
// and a key not in the table, is class 2 "noAction".
KeyAction LookupKeyboardShortcut(const CefKeyEvent& event);
// The "processUserInputEvent" message of |command| for the host.
std::string BuildUserInputEventJson(const std::string& command);
