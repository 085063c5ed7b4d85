// hostsim.exe: serves one host pipe, starts the browser executable against it as the host does,
// pushes the client settings and plays a scenario, printing every PDU both ways.
#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "hostsim/client_process.h"
#include "hostsim/http_server.h"
#include "hostsim/scenario.h"
#include "hostsim/session.h"

namespace {

// These are the simulator's own outcomes; when none of them applies, wmain can return the browser
// process's code instead.
constexpr int kExpectationFailed = 100;
constexpr int kUsageError = 101;
constexpr int kSetupFailed = 102;
constexpr DWORD kConnectTimeoutMs = 10000;

const char kUsage[] =
    "usage: hostsim.exe [--exe path] [--user name] [--settings file | --no-settings] [--serve folder]\n"
    "                   [--id browser-id] [--timeout ms] [--exit-timeout ms] [--screenshots folder]\n"
    "                   scenario-file\n";

// The explicit length keeps a terminator out of the count, and an empty string is handled first
// because the API refuses a length of 0. One "é" is a single wide character and gives n = 2.
std::string Narrow(const std::wstring& w) {
  if (w.empty()) return "";
  const int n = WideCharToMultiByte(CP_UTF8, 0, w.c_str(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
  std::string out(n, '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.c_str(), static_cast<int>(w.size()), out.data(), n, nullptr, nullptr);
  return out;
}

// A file that cannot be opened gives nullopt, an empty one an empty string. Binary mode keeps line
// ends as they are.
std::optional<std::string> ReadWholeFile(const std::wstring& path) {
  std::ifstream in(std::filesystem::path(path), std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct Arguments {
  std::wstring exe, user, settings_file, serve_folder, screenshot_folder, scenario_file;
  bool no_settings = false;
  unsigned long id = 1, timeout_ms = 5000, exit_timeout_ms = 5000;
};

// Base 0 accepts decimal, 0x hexadecimal and leading-zero octal: "0x10" is 16 and "010" is 8.
// Empty text and trailing characters are refused. An overflowing number comes back as ULONG_MAX,
// above both limits used here, and is refused too; out then keeps its old value.
bool ParseNumber(const wchar_t* text, unsigned long max, unsigned long& out) {
  wchar_t* end = nullptr;
  const unsigned long v = std::wcstoul(text, &end, 0);
  if (!*text || *end || v > max) return false;
  out = v;
  return true;
}

bool ParseArguments(int argc, wchar_t** argv, Arguments& a) {
  for (int i = 1; i < argc; ++i) {
    const std::wstring arg = argv[i];
    // An option given last, without its value, misses its own branch and is refused by the "--"
    // test below. A value is taken as it stands, even when it begins with "--".
    const bool has_value = i + 1 < argc;
    if (arg == L"--no-settings") {
      a.no_settings = true;
    } else if (arg == L"--exe" && has_value) {
      a.exe = argv[++i];
    } else if (arg == L"--user" && has_value) {
      a.user = argv[++i];
    } else if (arg == L"--settings" && has_value) {
      a.settings_file = argv[++i];
    } else if (arg == L"--serve" && has_value) {
      a.serve_folder = argv[++i];
    } else if (arg == L"--screenshots" && has_value) {
      a.screenshot_folder = argv[++i];
    } else if (arg == L"--id" && has_value) {
      // The limit makes the later cast to uint16_t lossless.
      if (!ParseNumber(argv[++i], 0xFFFF, a.id)) return false;
    } else if (arg == L"--timeout" && has_value) {
      if (!ParseNumber(argv[++i], 0x7FFFFFFF, a.timeout_ms)) return false;
    } else if (arg == L"--exit-timeout" && has_value) {
      if (!ParseNumber(argv[++i], 0x7FFFFFFF, a.exit_timeout_ms)) return false;
    } else if (arg.rfind(L"--", 0) == 0 || !a.scenario_file.empty()) {
      return false;
    } else {
      a.scenario_file = arg;
    }
  }
  return !a.scenario_file.empty() && !(a.no_settings && !a.settings_file.empty());
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  Arguments args;
  if (!ParseArguments(argc, argv, args)) {
    std::fputs(kUsage, stderr);
    return kUsageError;
  }
  std::optional<std::string> scenario_text = ReadWholeFile(args.scenario_file);
  if (!scenario_text) {
    std::fprintf(stderr, "hostsim: cannot read %s\n", Narrow(args.scenario_file).c_str());
    return kUsageError;
  }
  // An empty optional makes StartClient send no settings at all, which is how --no-settings works.
  std::optional<std::string> settings(hostsim::kDefaultClientSettings);
  if (args.no_settings) {
    settings.reset();
  } else if (!args.settings_file.empty()) {
    settings = ReadWholeFile(args.settings_file);
    if (!settings) {
      std::fprintf(stderr, "hostsim: cannot read %s\n", Narrow(args.settings_file).c_str());
      return kUsageError;
    }
  }

  // Declared before the session and so destroyed after it: the server stays up while the session's
  // destructor ends the browser process.
  hostsim::HttpServer http;
  if (!http.ok()) {
    std::fputs("hostsim: cannot start the HTTP server on 127.0.0.1\n", stderr);
    return kSetupFailed;
  }
  if (!args.serve_folder.empty()) http.ServeFolder(args.serve_folder);

  hostsim::SessionOptions session_options;
  session_options.browser_id = static_cast<uint16_t>(args.id);
  session_options.screenshot_folder = args.screenshot_folder;
  hostsim::Session session(session_options);
  // The constructor has already logged the cause.
  if (!session.ok()) return kSetupFailed;
  session.Log("== HTTP server at " + http.BaseUrl());

  hostsim::ClientOptions client;
  client.exe = args.exe;
  client.user = args.user.empty() ? L"HostSimUser" : args.user;

  // The host's own top-level window, the parent it names with ${HOSTWND}.
  hostsim::HostWindow host_window;
  if (!host_window.ok()) {
    std::fputs("hostsim: cannot make the host window\n", stderr);
    return kSetupFailed;
  }

  hostsim::ScenarioSettings scenario_settings;
  scenario_settings.host_window = host_window.hwnd();
  scenario_settings.browser_id = session.browser_id();
  scenario_settings.expect_timeout_ms = args.timeout_ms;
  // Made absolute from the current folder: scenarios\a.txt run in C:\work gives C:\work\scenarios.
  scenario_settings.folder = std::filesystem::absolute(args.scenario_file).parent_path().wstring();
  scenario_settings.variables = {{"HTTP", http.BaseUrl()},
                                 {"PIPE", session.pipe_name()},
                                 {"ID", std::to_string(session.browser_id())},
                                 {"USER", Narrow(client.user)},
                                 {"HOSTWND", std::to_string(host_window.handle_value())}};
  // Parsed once the server, session and window exist, since their values fill the variables, yet
  // before the client starts, so a scenario with errors launches nothing.
  hostsim::Scenario scenario = hostsim::ParseScenario(*scenario_text, scenario_settings);
  if (!scenario.errors.empty()) {
    for (const std::string& e : scenario.errors) {
      std::fprintf(stderr, "%s: %s\n", Narrow(args.scenario_file).c_str(), e.c_str());
    }
    return kUsageError;
  }

  client.settings = settings;
  client.connect_timeout_ms = kConnectTimeoutMs;
  if (!session.StartClient(client)) {
    // A zero timeout only asks whether the process has already ended.
    if (std::optional<uint32_t> code = session.WaitForExit(0)) {
      session.Log("== browser exit code " + std::to_string(*code));
    }
    return kSetupFailed;
  }

  const int failures = hostsim::RunScenario(scenario, session, http);

  // An Exit step means the scenario deals with the exit itself, so the browser's code no longer
  // decides the result below.
  bool checked_exit = false;
  for (const hostsim::Step& s : scenario.steps) checked_exit |= std::holds_alternative<hostsim::step::Exit>(s.action);
  std::optional<uint32_t> code = session.WaitForExit(0);
  // For a browser still running after the scenario, the broken pipe is the signal to end, and it
  // gets exit_timeout_ms to do so.
  if (!code) {
    session.Break();
    code = session.WaitForExit(args.exit_timeout_ms);
  }
  if (!code) {
    session.Log("== the browser process did not end within " + std::to_string(args.exit_timeout_ms) +
                " ms of the pipe's end: ended by the host simulator");
    session.process().Terminate(0xDEAD);
  }
  std::string exit_text = "none (still running)";
  if (code) {
    char hex[16];
    // A code of 57005 is shown as "57005 (0xDEAD)".
    std::snprintf(hex, sizeof hex, " (0x%X)", *code);
    exit_text = std::to_string(*code) + hex;
  }
  const std::string summary =
      "== " + std::to_string(failures) + " failed expectation(s); browser exit code " + exit_text;
  session.Log(summary);
  if (failures > 0) return kExpectationFailed;
  if (!code || checked_exit) return 0;
  // The cast keeps the 32 bits: 0xC0000005 becomes -1073741819, which Windows reports as the same
  // code.
  return static_cast<int>(*code);
}
