#include "trace_capture.h"

#include <cstdarg>
#include <utility>

#include "foundation/trace.h"

namespace {

std::vector<std::string> g_args;
std::function<void(const std::vector<std::string>&)> g_hook;
WMIDPREQUEST g_callback = nullptr;
PVOID g_context = nullptr;

ULONG __cdecl KeepMessage(TRACEHANDLE, ULONG, LPCGUID, USHORT number, ...) {
  va_list args;
  va_start(args, number);
  std::vector<std::string> message;
  while (const char* ptr = va_arg(args, const char*)) {
    const size_t len = va_arg(args, size_t);
    message.emplace_back(ptr, len);
  }
  va_end(args);
  g_args.insert(g_args.end(), message.begin(), message.end());
  if (g_hook) g_hook(message);
  return 0;
}
ULONG WINAPI KeepRegister(WMIDPREQUEST callback, PVOID context, LPCGUID, ULONG, PTRACE_GUID_REGISTRATION, LPCWSTR,
                          LPCWSTR, PTRACEHANDLE handle) {
  g_callback = callback;
  g_context = context;
  *handle = 1;
  return 0;
}
ULONG WINAPI KeepUnregister(TRACEHANDLE) { return 0; }
TRACEHANDLE WINAPI KeepLoggerHandle(PVOID buffer) { return reinterpret_cast<TRACEHANDLE>(buffer); }
UCHAR WINAPI KeepLevel(TRACEHANDLE) { return 5; }
ULONG WINAPI KeepFlags(TRACEHANDLE) { return 0xFF; }

}  // namespace

TraceCapture::TraceCapture() {
  g_args.clear();
  GetTraceApi() = {&KeepRegister, &KeepUnregister, &KeepMessage, &KeepLoggerHandle, &KeepLevel, &KeepFlags};
  TraceRegister();
  ULONG size = 0;
  if (g_callback) g_callback(WMI_ENABLE_EVENTS, g_context, &size, reinterpret_cast<PVOID>(0x77));
}

TraceCapture::~TraceCapture() {
  g_hook = nullptr;
  TraceUnregister();
  GetTraceApi() = DefaultTraceApi();
}

const std::vector<std::string>& TraceCapture::args() const { return g_args; }

bool TraceCapture::Mentions(const std::string& text) const {
  std::string wide;
  // A zero byte after each char matches UTF-16 for ASCII only: "ab" becomes 61 00 62 00.
  for (char c : text) wide += std::string{c, '\0'};
  for (const std::string& arg : g_args) {
    if (arg.find(text) != std::string::npos || arg.find(wide) != std::string::npos) return true;
  }
  return false;
}

void TraceCapture::SetHook(std::function<void(const std::vector<std::string>&)> hook) { g_hook = std::move(hook); }
