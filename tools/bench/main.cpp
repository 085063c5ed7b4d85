// The library's speed on the host channel, measured against the real NuvBrowserCef.exe, with the host
// simulator's own pipe server as the host on every road so that the host's side costs the same:
// - the round trip of one host request (set-URL "about:blank" until its set-URL response: host PDU in,
//   I/O thread, window message, UI thread, answer out) against a raw message-mode pipe echo of the same
//   size between two processes, as a ratio of medians; for comparison also an echo whose peer hands each
//   message to a window thread and back before answering (the thread crossings the library makes);
// - a burst of set-URLs sent back to back, each of which must get exactly one set-URL response;
// - the working set of the browser process with one instance and with ten handed over to it, beside that
//   of an empty Wine process with one window.
//
// bench.exe [--exe path] [--round-trips n] [--burst n] [--instances n]
// With NUV_BENCH_ECHO set ("direct" or "threaded") it is the echo peer instead: it connects to
// \\.\pipe\<first argument> and writes every message back.
#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "hostsim/hand_over.h"
#include "hostsim/pdu.h"
#include "hostsim/session.h"

namespace {

constexpr char kBlank[] = "about:blank";
constexpr double kRatioTarget = 1.5;
constexpr DWORD kAnswerTimeoutMs = 10000;
constexpr uint16_t kBrowserId = 1;
constexpr int kWarmUpRuns = 50;
// Roads are measured in alternating blocks, so that drift of the machine hits all of them alike.
constexpr int kBlock = 100;
constexpr wchar_t kEchoVariable[] = L"NUV_BENCH_ECHO";
constexpr wchar_t kIdleVariable[] = L"NUV_BENCH_IDLE";
constexpr UINT kHandOver = WM_APP + 1;

struct Options {
  std::wstring exe;
  int round_trips = 2000;
  int burst = 10000;
  int instances = 10;
};

// --- The echo peer ---

HANDLE OpenEchoPipe(const std::wstring& pipe_name) {
  const std::wstring full = L"\\\\.\\pipe\\" + pipe_name;
  HANDLE pipe = CreateFileW(full.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (pipe == INVALID_HANDLE_VALUE) return pipe;
  DWORD mode = PIPE_READMODE_MESSAGE;
  if (!SetNamedPipeHandleState(pipe, &mode, nullptr, nullptr)) {
    CloseHandle(pipe);
    return INVALID_HANDLE_VALUE;
  }
  return pipe;
}

// The window thread of the threaded echo: each posted message sets the event in its lParam.
LRESULT CALLBACK HandOverProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == kHandOver) {
    SetEvent(reinterpret_cast<HANDLE>(lparam));
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

struct WindowThread {
  HANDLE ready = nullptr;
  HWND window = nullptr;
};

DWORD WINAPI RunWindowThread(void* param) {
  auto* thread = static_cast<WindowThread*>(param);
  WNDCLASSW wc{};
  wc.lpfnWndProc = HandOverProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"NuvBenchHandOver";
  RegisterClassW(&wc);
  thread->window = CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance,
                                   nullptr);
  SetEvent(thread->ready);
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
  return 0;
}

int RunEcho(const std::wstring& pipe_name, bool threaded) {
  HANDLE pipe = OpenEchoPipe(pipe_name);
  if (pipe == INVALID_HANDLE_VALUE) return 2;
  WindowThread window_thread;
  HANDLE back = nullptr;
  HANDLE thread = nullptr;
  if (threaded) {
    window_thread.ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    back = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    thread = CreateThread(nullptr, 0, RunWindowThread, &window_thread, 0, nullptr);
    WaitForSingleObject(window_thread.ready, INFINITE);
    if (!window_thread.window) return 3;
  }
  std::vector<uint8_t> buffer(64 * 1024);
  for (;;) {
    DWORD read = 0;
    if (!ReadFile(pipe, buffer.data(), static_cast<DWORD>(buffer.size()), &read, nullptr)) break;
    if (threaded) {
      PostMessageW(window_thread.window, kHandOver, 0, reinterpret_cast<LPARAM>(back));
      WaitForSingleObject(back, INFINITE);
    }
    DWORD written = 0;
    if (!WriteFile(pipe, buffer.data(), read, &written, nullptr)) break;
  }
  CloseHandle(pipe);
  if (threaded) {
    PostMessageW(window_thread.window, WM_QUIT, 0, 0);
    WaitForSingleObject(thread, 1000);
  }
  return 0;
}

// --- Measuring ---

double Now() {
  static const double frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return static_cast<double>(f.QuadPart);
  }();
  LARGE_INTEGER c;
  QueryPerformanceCounter(&c);
  return static_cast<double>(c.QuadPart) / frequency;
}

struct Stats {
  double median_us = 0;
  double p10_us = 0;
  double p90_us = 0;
};

Stats Summarise(std::vector<double> samples) {
  Stats stats;
  if (samples.empty()) return stats;
  std::sort(samples.begin(), samples.end());
  auto at = [&](double q) { return samples[static_cast<size_t>(q * static_cast<double>(samples.size() - 1))]; };
  stats.median_us = at(0.5) * 1e6;
  stats.p10_us = at(0.1) * 1e6;
  stats.p90_us = at(0.9) * 1e6;
  return stats;
}

bool IsSetURLResponse(const hostsim::Pdu& pdu) { return pdu.name == "seturl-response"; }
bool AnyPdu(const hostsim::Pdu&) { return true; }

int64_t Counter() {
  LARGE_INTEGER c;
  QueryPerformanceCounter(&c);
  return c.QuadPart;
}

double CounterSeconds(int64_t ticks) {
  static const double frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return static_cast<double>(f.QuadPart);
  }();
  return static_cast<double>(ticks) / frequency;
}

// The stand-in's time stamps of the latest LoadURL and OnBeforeBrowse (its CEF_STANDIN_TIMING mapping).
class TimingProbe {
 public:
  enum Slot { kLoadUrl = 0, kBeforeBrowseCalled = 1, kBeforeBrowseReturned = 2, kSlots = 3 };

  TimingProbe() : name_(L"NuvBenchTiming_" + std::to_wstring(GetCurrentProcessId())) {
    mapping_ = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kSlots * sizeof(int64_t),
                                  name_.c_str());
    if (mapping_) {
      slots_ = static_cast<volatile int64_t*>(MapViewOfFile(mapping_, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    }
  }
  ~TimingProbe() {
    if (slots_) UnmapViewOfFile(const_cast<int64_t*>(slots_));
    if (mapping_) CloseHandle(mapping_);
  }
  TimingProbe(const TimingProbe&) = delete;
  TimingProbe& operator=(const TimingProbe&) = delete;

  const std::wstring& name() const { return name_; }
  int64_t Read(Slot slot) const { return slots_ ? slots_[slot] : 0; }

 private:
  std::wstring name_;
  HANDLE mapping_ = nullptr;
  volatile int64_t* slots_ = nullptr;
};

// The hops of one host request through the library, from the stand-in's stamps between the host's send
// and its receipt of the answer.
constexpr int kHops = 4;
const char* const kHopNames[kHops] = {
    "host to window to LoadURL (pipe, I/O thread, window message)",
    "LoadURL to OnBeforeBrowse (CEF starts the navigation)",
    "OnBeforeBrowse (the answer queued)",
    "answer to the host (write wake-up, pipe)",
};

// One way from the host through a peer and back, measured block by block.
struct Road {
  const char* label;
  hostsim::Session* session;
  hostsim::Session::Predicate answer;
  const TimingProbe* probe = nullptr;  // set for the library's road
  std::vector<double> times;
  std::vector<double> hops[kHops];
  int failures = 0;

  void Run(const hostsim::Bytes& request, int runs) {
    for (int i = 0; i < runs; ++i) {
      const int64_t start = Counter();
      if (!session->Send(request) || !session->WaitFor(answer, kAnswerTimeoutMs)) {
        ++failures;
        continue;
      }
      const int64_t end = Counter();
      times.push_back(CounterSeconds(end - start));
      if (probe) AddHops(start, end);
    }
  }

  void AddHops(int64_t start, int64_t end) {
    const int64_t points[] = {start, probe->Read(TimingProbe::kLoadUrl),
                              probe->Read(TimingProbe::kBeforeBrowseCalled),
                              probe->Read(TimingProbe::kBeforeBrowseReturned), end};
    for (int i = 0; i < kHops; ++i) {
      if (points[i + 1] < points[i]) return;  // a stamp of another request
    }
    for (int i = 0; i < kHops; ++i) hops[i].push_back(CounterSeconds(points[i + 1] - points[i]));
  }
};

size_t WorkingSet(HANDLE process) {
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof(counters);
  if (!GetProcessMemoryInfo(process, &counters, sizeof(counters))) return 0;
  return counters.WorkingSetSize;
}

double MiB(size_t bytes) { return static_cast<double>(bytes) / (1024.0 * 1024.0); }

hostsim::SessionOptions Quiet(uint16_t browser_id = kBrowserId) {
  hostsim::SessionOptions options;
  options.browser_id = browser_id;
  options.quiet = true;
  return options;
}

// Create, its response, and one set-URL answered: the instance is at work.
bool BringUp(hostsim::Session& session) {
  if (!session.Send(hostsim::h2c::BrowserCreate(session.browser_id()))) return false;
  if (!session.WaitFor("create-response", kAnswerTimeoutMs)) return false;
  if (!session.Send(hostsim::h2c::BrowserSetURL(session.browser_id(), kBlank))) return false;
  return session.WaitFor(IsSetURLResponse, kAnswerTimeoutMs).has_value();
}

std::wstring SelfPath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    // The name may be cut without a NUL when the buffer is too small.
    if (n < path.size()) {
      path.resize(n);
      return path;
    }
    path.resize(path.size() * 2);
  }
}

bool StartEcho(hostsim::Session& session, const wchar_t* kind) {
  hostsim::ClientOptions peer;
  peer.exe = SelfPath();
  peer.settings = std::nullopt;
  peer.env = {{kEchoVariable, kind}};
  return session.StartClient(peer);
}

// --- The runs ---

bool MeasureRoundTrips(const Options& options, hostsim::Session& library, const TimingProbe& probe) {
  hostsim::Session direct(Quiet());
  hostsim::Session threaded(Quiet());
  if (!StartEcho(direct, L"direct") || !StartEcho(threaded, L"threaded")) {
    std::printf("FAILED: an echo peer did not come up\n");
    return false;
  }
  const hostsim::Bytes request = hostsim::h2c::BrowserSetURL(kBrowserId, kBlank);
  Road roads[] = {
      {"library", &library, IsSetURLResponse, &probe},
      {"raw pipe echo", &direct, AnyPdu},
      {"echo via a thread", &threaded, AnyPdu},
  };
  for (Road& road : roads) {
    road.Run(request, kWarmUpRuns);
    road.times.clear();
    for (std::vector<double>& hop : road.hops) hop.clear();
    road.failures = 0;
  }
  for (int done = 0; done < options.round_trips; done += kBlock) {
    const int runs = std::min(kBlock, options.round_trips - done);
    for (Road& road : roads) road.Run(request, runs);
  }

  std::printf("round trip, set-URL \"about:blank\" (%zu bytes) until its answer:\n", request.size());
  Stats stats[3];
  bool ok = true;
  for (size_t i = 0; i < 3; ++i) {
    stats[i] = Summarise(roads[i].times);
    std::printf("  %-18s median %7.1f us   p10 %7.1f us   p90 %7.1f us   (%zu runs, %d failed)\n", roads[i].label,
                stats[i].median_us, stats[i].p10_us, stats[i].p90_us, roads[i].times.size(), roads[i].failures);
    ok = ok && roads[i].failures == 0;
  }
  const double ratio = stats[1].median_us > 0 ? stats[0].median_us / stats[1].median_us : 0;
  const double threaded_ratio = stats[2].median_us > 0 ? stats[0].median_us / stats[2].median_us : 0;
  const bool ratio_ok = ratio > 0 && ratio <= kRatioTarget;
  std::printf("  ratio of medians, library / raw pipe echo: %.2f (target at most %.1f: %s)\n", ratio, kRatioTarget,
              ratio_ok ? "met" : "MISSED");
  std::printf("  (library / echo via a thread: %.2f)\n", threaded_ratio);
  const Road& measured = roads[0];
  if (!measured.hops[0].empty()) {
    double medians[kHops];
    double sum = 0;
    for (int i = 0; i < kHops; ++i) sum += medians[i] = Summarise(measured.hops[i]).median_us;
    std::printf("  the library's road by hop (medians of %zu runs):\n", measured.hops[0].size());
    for (int i = 0; i < kHops; ++i) {
      std::printf("    %-62s %7.1f us  %3.0f%%\n", kHopNames[i], medians[i], sum > 0 ? 100.0 * medians[i] / sum : 0);
    }
  }
  return ok && ratio_ok;
}

bool MeasureBurst(const Options& options, hostsim::Session& library) {
  const hostsim::Bytes request = hostsim::h2c::BrowserSetURL(kBrowserId, kBlank);
  const double start = Now();
  int sent = 0;
  for (int i = 0; i < options.burst; ++i) {
    if (!library.Send(request)) break;
    ++sent;
  }
  const double all_sent = Now();
  int superseded = 0;
  int succeeded = 0;
  int other = 0;
  int answered = 0;
  double last_answer = all_sent;
  while (answered < sent) {
    std::optional<hostsim::Pdu> answer = library.WaitFor("seturl-response", kAnswerTimeoutMs);
    if (!answer) break;
    last_answer = Now();
    ++answered;
    const int64_t success = answer->Number("success");
    const int64_t flag = answer->Number("flag");
    const int64_t code = answer->Number("code");
    if (success == 1 && flag == 0 && code == 0xFFFFFFFE) {
      ++superseded;
    } else if (success == 1 && flag == 1 && code == 200) {
      ++succeeded;
    } else {
      ++other;
    }
  }
  // One more would be a second answer to some set-URL.
  int extra = 0;
  while (library.WaitFor("seturl-response", 1000)) ++extra;
  const double seconds = last_answer - start;
  const bool ok = sent == options.burst && answered == sent && extra == 0 && other == 0;
  std::printf("burst of %d set-URLs sent back to back (sent in %.0f ms):\n", options.burst, (all_sent - start) * 1e3);
  std::printf("  %d answered (%d superseded, %d success, %d other), %d lost, %d extra: %s\n", answered, superseded,
              succeeded, other, sent - answered, extra, ok ? "each answered exactly once" : "FAILED");
  std::printf("  %.0f ms from the first set-URL to the last answer (%.0f set-URLs/s)\n", seconds * 1e3,
              seconds > 0 ? answered / seconds : 0);
  return ok;
}

// An empty Wine process with one window: what every Windows program costs here, beside which the
// browser process's figure shows what is ours.
int RunIdleWindow() {
  WNDCLASSW wc{};
  wc.lpfnWndProc = DefWindowProcW;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"NuvBenchIdle";
  RegisterClassW(&wc);
  HWND window = CreateWindowExW(0, wc.lpszClassName, L"idle", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 320, 240,
                                nullptr, nullptr, wc.hInstance, nullptr);
  if (!window) return 3;
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
  return 0;
}

size_t IdleWindowWorkingSet() {
  hostsim::ClientProcess idle;
  hostsim::LaunchOptions launch;
  launch.exe = SelfPath();
  launch.env = {{kIdleVariable, L"1"}};
  if (!idle.Start(launch)) return 0;
  WaitForInputIdle(idle.handle(), 5000);
  Sleep(500);
  const size_t bytes = WorkingSet(idle.handle());
  idle.Terminate(0);
  return bytes;
}

bool MeasureWorkingSet(const Options& options, hostsim::Session& library, const hostsim::ClientOptions& client) {
  Sleep(500);
  HANDLE process = library.process().handle();
  const size_t one = WorkingSet(process);
  std::printf("working set of the browser process:\n");
  std::printf("  1 instance:  %7.1f MiB\n", MiB(one));

  // Later instances are handed over to the running process, as later starts of the client do.
  std::vector<std::unique_ptr<hostsim::Session>> more;
  int up = 1;
  for (int i = 1; i < options.instances; ++i) {
    more.push_back(std::make_unique<hostsim::Session>(Quiet(static_cast<uint16_t>(kBrowserId + i))));
    hostsim::Session& session = *more.back();
    if (hostsim::HandOverLaunch(client.user, session.pipe_name()) &&
        session.WaitConnected(client.connect_timeout_ms) && BringUp(session)) {
      ++up;
    }
  }
  Sleep(500);
  const size_t all = WorkingSet(process);
  std::printf("  %d instances: %6.1f MiB in one process (%d of %d instances came up)\n", options.instances, MiB(all),
              up, options.instances);
  const size_t idle = IdleWindowWorkingSet();
  std::printf("  for comparison, an empty Wine process with one window: %.1f MiB\n", MiB(idle));
  return one > 0 && all > 0 && up == options.instances;
}

int Run(const Options& options) {
  hostsim::Session library(Quiet());
  hostsim::ClientOptions client;
  client.exe = options.exe;
  // One session user for every instance, as one user's client starts them.
  client.user = L"bench_" + std::to_wstring(GetCurrentProcessId());
  TimingProbe probe;
  client.env = {{L"CEF_STANDIN_TIMING", probe.name()}};
  if (!library.StartClient(client) || !BringUp(library)) {
    std::printf("FAILED: the browser process did not come up\n");
    return 1;
  }
  bool ok = MeasureRoundTrips(options, library, probe);
  ok = MeasureBurst(options, library) && ok;
  ok = MeasureWorkingSet(options, library, client) && ok;
  std::printf("%s\n", ok ? "bench: every figure within its target" : "bench: some figures MISSED their targets");
  return ok ? 0 : 1;
}

bool ParseOptions(int argc, wchar_t** argv, Options* options) {
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::wstring arg = argv[i];
    const wchar_t* value = argv[i + 1];
    if (arg == L"--exe") {
      options->exe = value;
    } else if (arg == L"--round-trips") {
      options->round_trips = std::max(1, _wtoi(value));
    } else if (arg == L"--burst") {
      options->burst = std::max(1, _wtoi(value));
    } else if (arg == L"--instances") {
      options->instances = std::max(1, _wtoi(value));
    } else {
      return false;
    }
  }
  return argc % 2 == 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  wchar_t echo[16] = {};
  if (GetEnvironmentVariableW(kEchoVariable, echo, 16) > 0 && argc >= 2) {
    return RunEcho(argv[1], std::wstring(echo) == L"threaded");
  }
  if (GetEnvironmentVariableW(kIdleVariable, echo, 16) > 0) return RunIdleWindow();
  Options options;
  if (!ParseOptions(argc, argv, &options)) {
    std::fprintf(stderr, "usage: bench.exe [--exe path] [--round-trips n] [--burst n] [--instances n]\n");
    return 101;
  }
  setvbuf(stdout, nullptr, _IONBF, 0);
  return Run(options);
}
