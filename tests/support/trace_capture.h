// Tracing on, at every flag and level, through a replaceable trace API that keeps every argument of every
// trace site; the real API is back when the capture ends.
#pragma once

#include <windows.h>

#include <cstdarg>
#include <string>
#include <vector>

#include "foundation/trace.h"

namespace test_support {

class TraceCapture {
 public:
  TraceCapture() {
    Args().clear();
    GetTraceApi() = {&Register, &Unregister, &Message, &LoggerHandle, &Level, &Flags};
    TraceRegister();
    ULONG size = 0;
    enabled_ = Callback()(WMI_ENABLE_EVENTS, Context(), &size, reinterpret_cast<PVOID>(0x77)) == 0;
  }
  ~TraceCapture() {
    TraceUnregister();
    GetTraceApi() = DefaultTraceApi();
  }
  TraceCapture(const TraceCapture&) = delete;
  TraceCapture& operator=(const TraceCapture&) = delete;

  bool enabled() const { return enabled_; }
  // Every argument traced so far (UTF-16 texts as their bytes).
  const std::vector<std::string>& args() const { return Args(); }
  // Whether an argument holds |secret|, as UTF-8 or as UTF-16.
  bool Mentions(const std::string& secret) const {
    std::string wide;
    for (char c : secret) wide += std::string{c, '\0'};
    for (const std::string& arg : Args()) {
      if (arg.find(secret) != std::string::npos || arg.find(wide) != std::string::npos) return true;
    }
    return false;
  }

 private:
  static std::vector<std::string>& Args() {
    static std::vector<std::string> args;
    return args;
  }
  static WMIDPREQUEST& Callback() {
    static WMIDPREQUEST callback = nullptr;
    return callback;
  }
  static PVOID& Context() {
    static PVOID context = nullptr;
    return context;
  }
  static ULONG __cdecl Message(TRACEHANDLE, ULONG, LPCGUID, USHORT number, ...) {
    va_list args;
    va_start(args, number);
    while (const char* ptr = va_arg(args, const char*)) {
      const size_t len = va_arg(args, size_t);
      Args().emplace_back(ptr, len);
    }
    va_end(args);
    return 0;
  }
  static ULONG WINAPI Register(WMIDPREQUEST callback, PVOID context, LPCGUID, ULONG, PTRACE_GUID_REGISTRATION,
                               LPCWSTR, LPCWSTR, PTRACEHANDLE handle) {
    Callback() = callback;
    Context() = context;
    *handle = 1;
    return 0;
  }
  static ULONG WINAPI Unregister(TRACEHANDLE) { return 0; }
  static TRACEHANDLE WINAPI LoggerHandle(PVOID buffer) { return reinterpret_cast<TRACEHANDLE>(buffer); }
  static UCHAR WINAPI Level(TRACEHANDLE) { return 5; }
  static ULONG WINAPI Flags(TRACEHANDLE) { return 0xFF; }

  bool enabled_ = false;
};

}  // namespace test_support
