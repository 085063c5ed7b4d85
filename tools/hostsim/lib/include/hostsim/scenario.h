// The scenario language of hostsim.exe: one host PDU or check a line (README.md lists them).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "hostsim/host_window.h"
#include "hostsim/http_server.h"
#include "hostsim/pdu.h"
#include "hostsim/session.h"

namespace hostsim {

// key=value (numbers compare by value, so code=0xFFFFFFFE matches 4294967294) or key~=text
// (substring); keys are PDU fields or dotted paths into a PDU's JSON text.
struct Matcher {
  std::string key;
  bool contains = false;
  std::string value;
};
bool Matches(const Pdu& pdu, const std::vector<Matcher>& matchers);

namespace step {
struct Send {
  Bytes message;
};
struct Expect {
  std::string name;  // a PDU name, or "disconnected"
  std::vector<Matcher> matchers;
  unsigned timeout_ms = 0;
  bool negate = false;  // expect-not: nothing matching within the time
};
struct Wait {
  unsigned ms = 0;
};
struct Serve {
  std::string path;
  HttpResponse response;
};
struct Break {};
struct Exit {
  uint32_t code = 0;
  unsigned timeout_ms = 0;
};
struct Echo {
  std::string text;
};
// Waits until the instance window is as expected, read from the host's side.
struct ExpectWindow {
  WindowExpectation expected;
  HWND host_window = nullptr;  // searched first
  unsigned timeout_ms = 0;
};
}  // namespace step

struct Step {
  int line = 0;
  std::string text;  // the line after substitution
  std::variant<step::Send, step::Expect, step::Wait, step::Serve, step::Break, step::Exit, step::Echo, step::ExpectWindow> action;
};

struct Scenario {
  std::vector<Step> steps;
  std::vector<std::string> errors;  // "line N: ..." for every line that could not be read
};

struct ScenarioSettings {
  uint16_t browser_id = 1;
  // ${NAME} in a line is replaced by its value (HTTP, PIPE, ID, USER in hostsim.exe).
  std::map<std::string, std::string> variables;
  // Files named in the scenario are found relative to this folder.
  std::wstring folder;
  unsigned expect_timeout_ms = 5000;
  unsigned expect_not_timeout_ms = 1000;
  // The host's own window: parent=host in expect-window lines.
  HWND host_window = nullptr;
};

Scenario ParseScenario(std::string_view text, const ScenarioSettings& settings);

// Plays the steps in order; every step runs even after a failure. Returns the number of failed
// expectations (expect, expect-not, exit) and sends.
int RunScenario(const Scenario& scenario, Session& session, HttpServer& http);

}  // namespace hostsim
