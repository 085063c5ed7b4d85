/*
 * Starts a program as a child process, waits for it and ends it, together with its own children
 * when a job could be set up. Start builds the command line and environment, creates the child
 * suspended, puts it into the job if asked to, and only then lets it run. The process handle is
 * kept until the destructor, so one object launches at most one process.
 */
#include "hostsim/client_process.h"

#include <cwctype>
#include <map>

namespace hostsim {
namespace {

// Windows ignores case in variable names, so a change to PATH must replace an inherited Path, not
// add a second entry.
struct CaseInsensitiveLess {
  bool operator()(const std::wstring& a, const std::wstring& b) const {
    return _wcsicmp(a.c_str(), b.c_str()) < 0;
  }
};

// This process's environment with the given changes, as a CREATE_UNICODE_ENVIRONMENT block.
std::wstring BuildEnvironment(const std::vector<std::pair<std::wstring, std::wstring>>& changes) {
  std::map<std::wstring, std::wstring, CaseInsensitiveLess> vars;
  if (wchar_t* block = GetEnvironmentStringsW()) {
    for (const wchar_t* p = block; *p; p += wcslen(p) + 1) {
      std::wstring entry = p;
      // Entries like "=C:=C:\" carry the drive's folder; their name starts after the first '='.
      const size_t eq = entry.find(L'=', 1);
      if (eq == std::wstring::npos) continue;
      vars[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    FreeEnvironmentStringsW(block);
  }
  for (const auto& [name, value] : changes) {
    // An empty value removes the variable from the child's environment.
    if (value.empty()) {
      vars.erase(name);
    } else {
      vars[name] = value;
    }
  }
  std::wstring out;
  for (const auto& [name, value] : vars) {
    out += name + L"=" + value;
    out += L'\0';
  }
  // A further NUL ends the block: A=1 and B=2 become "A=1\0B=2\0\0".
  out += L'\0';
  return out;
}

}  // namespace

std::wstring ProgramFolder() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    // A result equal to the buffer size means the path was cut, so the buffer is doubled and the
    // call repeated; on failure n is 0 and the function returns ".".
    if (n < path.size()) {
      path.resize(n);
      break;
    }
    path.resize(path.size() * 2);
  }
  const size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? L"." : path.substr(0, slash);
}

std::wstring QuoteArgument(const std::wstring& arg) {
  // An empty argument needs quotes too, or it would vanish from the command line.
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes count only before a quote: double them there, and escape the quote.
    out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, L'\\');
  out += L'"';
  return out;
}

ClientProcess::~ClientProcess() {
  if (process_ && Running()) Terminate(0xDEAD);
  if (process_) CloseHandle(process_);
  if (job_) CloseHandle(job_);
}

bool ClientProcess::Start(const LaunchOptions& options) {
  if (process_) {
    error_ = ERROR_ALREADY_EXISTS;
    return false;
  }
  const std::wstring exe = options.exe.empty() ? ProgramFolder() + L"\\NuvBrowserCef.exe" : options.exe;
  command_line_ = QuoteArgument(exe);
  for (const std::wstring& arg : options.args) command_line_ += L" " + QuoteArgument(arg);
  std::wstring env = BuildEnvironment(options.env);
  // CreateProcessW may write into the buffer it is given, so it gets a copy.
  std::wstring mutable_command_line = command_line_;

  STARTUPINFOW si = {};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi = {};
  if (!CreateProcessW(exe.c_str(), mutable_command_line.data(), nullptr, nullptr, FALSE,
                      CREATE_UNICODE_ENVIRONMENT | CREATE_SUSPENDED, env.data(), nullptr, &si, &pi)) {
    error_ = GetLastError();
    return false;
  }
  if (options.kill_on_close) {
    job_ = CreateJobObjectW(nullptr, nullptr);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    // Best effort: without a job only the process itself is ended at the close.
    if (!job_ || !SetInformationJobObject(job_, JobObjectExtendedLimitInformation, &limits, sizeof limits) ||
        !AssignProcessToJobObject(job_, pi.hProcess)) {
      if (job_) CloseHandle(job_);
      job_ = nullptr;
    }
  }
  // Resumed only now, so that children the process starts belong to the job as well.
  ResumeThread(pi.hThread);
  CloseHandle(pi.hThread);
  process_ = pi.hProcess;
  pid_ = pi.dwProcessId;
  return true;
}

bool ClientProcess::Running() const {
  return process_ && WaitForSingleObject(process_, 0) == WAIT_TIMEOUT;
}

// Returns nothing when no process was started, the time ran out or the exit code can't be read.
std::optional<uint32_t> ClientProcess::WaitForExit(DWORD timeout_ms) {
  if (!process_ || WaitForSingleObject(process_, timeout_ms) != WAIT_OBJECT_0) return std::nullopt;
  DWORD code = 0;
  if (!GetExitCodeProcess(process_, &code)) return std::nullopt;
  return code;
}

void ClientProcess::Terminate(uint32_t code) {
  if (!process_) return;
  if (job_) TerminateJobObject(job_, code);
  TerminateProcess(process_, code);
  // Termination is asynchronous; this waits up to 5 seconds for the process to be gone.
  WaitForSingleObject(process_, 5000);
}

}  // namespace hostsim
