/*
 * Registers the ETW provider, keeps its enable state and offers a separate printf-style logger to
 * the debugger. TraceRegister publishes the control record through TraceActive, and ETW then calls
 * TraceControlCallback, which writes a session's level, flags and logger handle into that record.
 * The trace sites read those fields to decide whether to send. TraceUnregister gives the
 * registration back and restores the sentinel, which switches the sites off. ODSLog uses none of
 * this; it has two reused buffers behind a lock of its own.
 */
#include "foundation/trace.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>

// {6C3F0A52-3B8E-4E0C-9D1A-5F27B8C4E913}
const GUID kTraceProviderGuid = {0x6c3f0a52, 0x3b8e, 0x4e0c, {0x9d, 0x1a, 0x5f, 0x27, 0xb8, 0xc4, 0xe9, 0x13}};

TraceControl TraceControlRecord = {};
// The sentinel is the variable's own address, not null, so whoever tests for "not registered" must
// compare with that address. It is never to be dereferenced as a record.
TraceControl* volatile TraceActive = reinterpret_cast<TraceControl*>(const_cast<TraceControl**>(&TraceActive));

namespace {

TraceControl* Sentinel() { return reinterpret_cast<TraceControl*>(const_cast<TraceControl**>(&TraceActive)); }

const TraceApi kDefaultTraceApi = {
    &::RegisterTraceGuidsW,  &::UnregisterTraceGuids, &::TraceMessage,
    &::GetTraceLoggerHandle, &::GetTraceEnableLevel,  &::GetTraceEnableFlags,
};
TraceApi g_trace_api = kDefaultTraceApi;

}  // namespace

TraceApi& GetTraceApi() { return g_trace_api; }
const TraceApi& DefaultTraceApi() { return kDefaultTraceApi; }

// The record is filled and published before ETW is called, because registration can run the
// callback at once when a session has already enabled the provider.
void TraceRegister() {
  TraceControlRecord.next = nullptr;
  TraceControlRecord.logger_handle = 0;
  TraceControlRecord.flag_word_count = 1;
  TraceControlRecord.control_guid = &kTraceProviderGuid;
  TraceActive = &TraceControlRecord;
  for (TraceControl* record = &TraceControlRecord; record; record = record->next) {
    TRACE_GUID_REGISTRATION registration = {record->control_guid, nullptr};
    TRACEHANDLE handle = 0;
    GetTraceApi().register_trace_guids(&TraceControlCallback, record, record->control_guid, 1, &registration,
                                       nullptr, nullptr, &handle);
    // A failed registration leaves the handle 0, which TraceUnregister takes as nothing to give
    // back.
    record->registration_handle = handle;
  }
}

void TraceUnregister() {
  if (TraceActive == Sentinel()) return;
  for (TraceControl* record = &TraceControlRecord; record; record = record->next) {
    if (record->registration_handle != 0) {
      GetTraceApi().unregister_trace_guids(record->registration_handle);
      record->registration_handle = 0;
    }
  }
  TraceActive = Sentinel();
}

// ETW calls this with the record that was passed at registration as context. Disabling falls
// through with level, flags and logger still 0, and zero flags match no site. Any other request is
// refused before the record is touched.
ULONG WINAPI TraceControlCallback(WMIDPREQUESTCODE request_code, PVOID context, ULONG* buffer_size, PVOID buffer) {
  if (buffer_size) *buffer_size = 0;
  uint64_t logger = 0;
  uint8_t level = 0;
  uint32_t flags = 0;
  switch (request_code) {
    case WMI_ENABLE_EVENTS:
      logger = GetTraceApi().get_trace_logger_handle(buffer);
      level = GetTraceApi().get_trace_enable_level(logger);
      flags = GetTraceApi().get_trace_enable_flags(logger);
      break;
    case WMI_DISABLE_EVENTS:
      break;
    default:
      return ERROR_INVALID_PARAMETER;
  }
  auto* record = static_cast<TraceControl*>(context);
  record->enable_level = level;
  record->enable_flags = flags;
  record->logger_handle = logger;
  return ERROR_SUCCESS;
}

bool ODSLogEnabled = false;
bool ODSLogEcho = false;

namespace {

struct OdsBuffer {
  char* data = nullptr;
  int capacity = 0;

  // Drops the old contents; a failed allocation leaves no block.
  bool Reserve(int length) {
    // The length leaves out the terminating NUL, so an equal capacity is one byte short: length
    // 256 with capacity 256 allocates 257.
    if (capacity > length) return true;
    std::free(data);
    int size = length + 1 > 256 ? length + 1 : 256;
    data = static_cast<char*>(std::malloc(size));
    capacity = data ? size : 0;
    return data != nullptr;
  }
};

// Guards both buffers below, which keep their memory from one ODSLog call to the next.
CRITICAL_SECTION g_ods_lock;
std::once_flag g_ods_lock_once;
OdsBuffer g_ods_format;
OdsBuffer g_ods_output;

}  // namespace

// Formats in two passes. The first puts process id, thread id and the caller's format into one
// line, and the second uses that line as the format for the caller's arguments: "n=%d" with 5
// becomes "[1a2c.0b30] n=%d" and then "[1a2c.0b30] n=5". Each pass measures before it writes, and
// any mismatch ends in the fixed failure text.
void ODSLog(const char* format, ...) {
  std::call_once(g_ods_lock_once, [] { InitializeCriticalSection(&g_ods_lock); });
  static const char kLineFormat[] = "[%04x.%04x] %s\n";
  const unsigned pid = GetCurrentProcessId();
  const unsigned tid = GetCurrentThreadId();
  const char* caller = format ? format : "";
  const int line_length = std::snprintf(nullptr, 0, kLineFormat, pid, tid, caller);

  EnterCriticalSection(&g_ods_lock);
  bool written = false;
  if (line_length >= 0 && g_ods_format.Reserve(line_length) &&
      std::snprintf(g_ods_format.data, g_ods_format.capacity, kLineFormat, pid, tid, caller) == line_length) {
    va_list args;
    va_start(args, format);
    va_list measure;
    // Measuring uses up a va_list, so it works on a copy and leaves args for the real formatting.
    va_copy(measure, args);
    const int length = std::vsnprintf(nullptr, 0, g_ods_format.data, measure);
    va_end(measure);
    if (length >= 0 && g_ods_output.Reserve(length) &&
        std::vsnprintf(g_ods_output.data, g_ods_output.capacity, g_ods_format.data, args) == length) {
      if (length > 0) {
        // Drops the newline that kLineFormat added, since the echo below supplies its own.
        if (g_ods_output.data[length - 1] == '\n') g_ods_output.data[length - 1] = '\0';
        OutputDebugStringA(g_ods_output.data);
        if (ODSLogEcho) std::printf("%s\n", g_ods_output.data);
      }
      written = true;
    }
    va_end(args);
  }
  if (!written) OutputDebugStringA("ODSLog(): can't format output string.\n");
  LeaveCriticalSection(&g_ods_lock);
}
