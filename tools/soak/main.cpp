// The soak run: one browser process under long use, its resources printed as the work goes on.
// - create/destroy cycles: each a new instance handed over to the running process through its
//   single-instance pipe (as a later start of the client does), created, shown a page, destroyed;
// - set-URLs against one instance, each answered before the next.
// The working set, handle count and thread count of the browser process are printed at the start,
// after each tenth of the work and at the end; the run fails when they end above the start by more than
// a small margin, or when a step is not answered.
//
// soak.exe [--exe path] [--cycles n] [--set-urls n]
#include <windows.h>
#include <psapi.h>
#include <tlhelp32.h>

#include <winternl.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "hostsim/hand_over.h"
#include "hostsim/pdu.h"
#include "hostsim/session.h"

namespace {

constexpr char kBlank[] = "about:blank";
constexpr DWORD kAnswerTimeoutMs = 15000;
constexpr DWORD kEndTimeoutMs = 5000;
constexpr uint16_t kFirstBrowserId = 1;
// What a process may keep after the work without growing per cycle: caches warmed, pools filled.
constexpr double kWorkingSetMarginMiB = 12.0;
constexpr size_t kHandleMargin = 40;
constexpr size_t kThreadMargin = 4;

struct Options {
  std::wstring exe;
  int cycles = 1000;
  int set_urls = 10000;
};

struct Figures {
  double working_set_mib = 0;
  size_t handles = 0;
  size_t threads = 0;
};

// Wine answers GetProcessHandleCount of another process with 0; the system's handle table has them all.
size_t CountHandles(HANDLE process, DWORD pid) {
  struct Entry {
    ULONG owner_pid;
    BYTE object_type;
    BYTE flags;
    USHORT handle;
    PVOID object;
    ACCESS_MASK access;
  };
  struct Table {
    ULONG count;
    Entry entries[1];
  };
  constexpr auto kSystemHandleInformation = static_cast<SYSTEM_INFORMATION_CLASS>(16);
  std::vector<uint8_t> buffer(1 << 20);
  for (int attempt = 0; attempt < 6; ++attempt) {
    ULONG needed = 0;
    const NTSTATUS status = NtQuerySystemInformation(kSystemHandleInformation, buffer.data(),
                                                     static_cast<ULONG>(buffer.size()), &needed);
    if (status == 0) {
      const auto* table = reinterpret_cast<const Table*>(buffer.data());
      size_t count = 0;
      for (ULONG i = 0; i < table->count; ++i) count += table->entries[i].owner_pid == pid;
      return count;
    }
    buffer.resize(buffer.size() * 2);
  }
  DWORD handles = 0;
  return GetProcessHandleCount(process, &handles) ? handles : 0;
}

Figures Measure(HANDLE process, DWORD pid) {
  Figures figures;
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof(counters);
  if (GetProcessMemoryInfo(process, &counters, sizeof(counters))) {
    figures.working_set_mib = static_cast<double>(counters.WorkingSetSize) / (1024.0 * 1024.0);
  }
  figures.handles = CountHandles(process, pid);
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot != INVALID_HANDLE_VALUE) {
    THREADENTRY32 entry{};
    entry.dwSize = sizeof(entry);
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
      if (entry.th32OwnerProcessID == pid) ++figures.threads;
    }
    CloseHandle(snapshot);
  }
  return figures;
}

void Print(const char* label, const Figures& f) {
  std::printf("  %-22s working set %7.1f MiB  handles %5zu  threads %3zu\n", label, f.working_set_mib, f.handles,
              f.threads);
  std::fflush(stdout);
}

hostsim::SessionOptions Quiet(uint16_t browser_id) {
  hostsim::SessionOptions options;
  options.browser_id = browser_id;
  options.quiet = true;
  return options;
}

bool IsSetURLResponse(const hostsim::Pdu& pdu) { return pdu.name == "seturl-response"; }

// Create, its response, and one set-URL answered: the instance is at work.
bool BringUp(hostsim::Session& session) {
  if (!session.Send(hostsim::h2c::BrowserCreate(session.browser_id()))) return false;
  if (!session.WaitFor("create-response", kAnswerTimeoutMs)) return false;
  if (!session.Send(hostsim::h2c::BrowserSetURL(session.browser_id(), kBlank))) return false;
  return session.WaitFor(IsSetURLResponse, kAnswerTimeoutMs).has_value();
}

// One instance from hand-over to destroy; the host closes its pipe at the end, as it does.
bool Cycle(const std::wstring& user, uint16_t browser_id) {
  hostsim::Session session(Quiet(browser_id));
  if (!session.ok() || !hostsim::HandOverLaunch(user, session.pipe_name())) return false;
  if (!session.WaitConnected(kAnswerTimeoutMs)) return false;
  if (!BringUp(session)) return false;
  if (!session.Send(hostsim::h2c::BrowserDestroy(browser_id))) return false;
  session.WaitDisconnected(kEndTimeoutMs);
  return true;
}

bool Within(const Figures& start, const Figures& end) {
  return end.working_set_mib <= start.working_set_mib + kWorkingSetMarginMiB &&
         end.handles <= start.handles + kHandleMargin && end.threads <= start.threads + kThreadMargin;
}

int Run(const Options& options) {
  hostsim::Session first(Quiet(kFirstBrowserId));
  hostsim::ClientOptions client;
  client.exe = options.exe;
  if (!first.ok() || !first.StartClient(client) || !BringUp(first)) {
    std::printf("FAILED: the browser process did not come up\n");
    return 1;
  }
  HANDLE process = first.process().handle();
  const DWORD pid = first.process().pid();
  const std::wstring user = first.user();

  // One cycle first, so that what the first hand-over builds once (the listener's pipe, a window class)
  // is in the starting figures.
  if (!Cycle(user, kFirstBrowserId + 1)) {
    std::printf("FAILED: a handed-over instance did not come up\n");
    return 1;
  }
  const Figures start = Measure(process, pid);
  std::printf("soak: %d create/destroy cycles, then %d set-URLs, in browser process %lu\n", options.cycles,
              options.set_urls, static_cast<unsigned long>(pid));
  Print("start", start);

  int failures = 0;
  const int cycle_tenth = options.cycles >= 10 ? options.cycles / 10 : 1;
  for (int i = 1; i <= options.cycles; ++i) {
    // Browser ids 2..1001 and on, never 0 (the final status error's id).
    const uint16_t id = static_cast<uint16_t>(kFirstBrowserId + 1 + (i % 60000));
    if (!Cycle(user, id)) ++failures;
    if (i % cycle_tenth == 0) {
      const std::string label = "cycles " + std::to_string(i);
      Print(label.c_str(), Measure(process, pid));
    }
  }
  const int url_tenth = options.set_urls >= 10 ? options.set_urls / 10 : 1;
  for (int i = 1; i <= options.set_urls; ++i) {
    const std::string url = (i % 2) ? std::string(kBlank) : std::string("about:blank#") + std::to_string(i);
    if (!first.Send(hostsim::h2c::BrowserSetURL(kFirstBrowserId, url)) ||
        !first.WaitFor(IsSetURLResponse, kAnswerTimeoutMs)) {
      ++failures;
    }
    if (i % url_tenth == 0) {
      const std::string label = "set-URLs " + std::to_string(i);
      Print(label.c_str(), Measure(process, pid));
    }
  }
  // Let the last closings finish before the final figures.
  Sleep(2000);
  const Figures end = Measure(process, pid);
  Print("end", end);
  const bool within = Within(start, end);
  std::printf("soak: %d step(s) unanswered; figures %s the start's margin (+%.0f MiB, +%zu handles, +%zu threads)\n",
              failures, within ? "within" : "ABOVE", kWorkingSetMarginMiB, kHandleMargin, kThreadMargin);
  first.Break();
  first.WaitForExit(kEndTimeoutMs);
  return failures == 0 && within ? 0 : 1;
}

bool ParseOptions(int argc, wchar_t** argv, Options* options) {
  for (int i = 1; i < argc; ++i) {
    const std::wstring arg = argv[i];
    if (i + 1 >= argc) return false;
    const wchar_t* value = argv[++i];
    if (arg == L"--exe") {
      options->exe = value;
    } else if (arg == L"--cycles") {
      options->cycles = _wtoi(value);
    } else if (arg == L"--set-urls") {
      options->set_urls = _wtoi(value);
    } else {
      return false;
    }
  }
  return options->cycles >= 0 && options->set_urls >= 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  Options options;
  if (!ParseOptions(argc, argv, &options)) {
    std::fprintf(stderr, "usage: soak.exe [--exe path] [--cycles n] [--set-urls n]\n");
    return 2;
  }
  return Run(options);
}
