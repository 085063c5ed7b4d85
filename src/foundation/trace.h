// Diagnostics of the whole system go to one ETW classic provider, WPP style: each site first tests
// that a session enabled its flag and level, and only then works out its arguments.
#pragma once

#include <windows.h>
#include <evntrace.h>

#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>

enum class TraceFlag : uint32_t { Failure = 0x1, Event = 0x2, Error = 0x4, Flow = 0x8 };
enum class TraceLevel : uint8_t { Summary = 2, Detail = 3 };

// The provider's control record, in the field order ETW's classic providers use.
struct TraceControl {
  TraceControl* next;
  uint64_t registration_handle;
  uint64_t logger_handle;
  uint8_t flag_word_count;
  uint8_t enable_level;
  uint16_t options;
  uint32_t enable_flags;
  const GUID* control_guid;
};

// The ETW calls, replaceable by tests (Wine's ETW is a stub that never enables a provider).
struct TraceApi {
  decltype(&::RegisterTraceGuidsW) register_trace_guids;
  decltype(&::UnregisterTraceGuids) unregister_trace_guids;
  ULONG(__cdecl* trace_message)(TRACEHANDLE, ULONG, LPCGUID, USHORT, ...);
  decltype(&::GetTraceLoggerHandle) get_trace_logger_handle;
  decltype(&::GetTraceEnableLevel) get_trace_enable_level;
  decltype(&::GetTraceEnableFlags) get_trace_enable_flags;
};
TraceApi& GetTraceApi();
const TraceApi& DefaultTraceApi();

extern const GUID kTraceProviderGuid;
extern TraceControl TraceControlRecord;
// Holds its own address (the sentinel) while the provider is not registered.
extern TraceControl* volatile TraceActive;

void TraceRegister();
void TraceUnregister();
ULONG WINAPI TraceControlCallback(WMIDPREQUESTCODE request_code, PVOID context, ULONG* buffer_size, PVOID buffer);

// The control record that enables a site of this flag and level, or null. A site sends through the record
// its test saw, so that an unregister between the test and the send cannot hand ETW a stale handle.
inline TraceControl* TraceEnabledRecord(TraceFlag flag, TraceLevel level) {
  TraceControl* active = TraceActive;
  if (active == reinterpret_cast<TraceControl*>(const_cast<TraceControl**>(&TraceActive))) return nullptr;
  const bool enabled = (active->enable_flags & static_cast<uint32_t>(flag)) != 0 &&
                       active->enable_level >= static_cast<uint8_t>(level);
  return enabled ? active : nullptr;
}

inline bool TraceEnabled(TraceFlag flag, TraceLevel level) { return TraceEnabledRecord(flag, level) != nullptr; }

namespace trace_detail {

// One (pointer, byte length) pair of a trace message; the value it points at lives in the pair.
class TraceArg {
 public:
  TraceArg(const char* s) { SetNarrow(s, s ? std::char_traits<char>::length(s) : 0); }
  TraceArg(const std::string& s) { SetNarrow(s.c_str(), s.size()); }
  TraceArg(const wchar_t* s) { SetWide(s, s ? std::char_traits<wchar_t>::length(s) : 0); }
  TraceArg(const std::wstring& s) { SetWide(s.c_str(), s.size()); }
  TraceArg(std::nullptr_t) { SetNarrow(nullptr, 0); }
  template <typename T, std::enable_if_t<std::is_integral_v<T> || std::is_enum_v<T>, int> = 0>
  TraceArg(T v) {
    if constexpr (sizeof(T) <= 4) {
      value32_ = static_cast<uint32_t>(static_cast<int64_t>(v));
      ptr_ = &value32_;
      len_ = 4;
    } else {
      value64_ = static_cast<uint64_t>(v);
      ptr_ = &value64_;
      len_ = 8;
    }
  }
  TraceArg(double v) : double_(v), ptr_(&double_), len_(8) {}
  TraceArg(const void* p) : value64_(reinterpret_cast<uintptr_t>(p)), ptr_(&value64_), len_(8) {}
  TraceArg(const TraceArg&) = delete;
  TraceArg& operator=(const TraceArg&) = delete;

  const void* ptr() const { return ptr_; }
  size_t len() const { return len_; }

 private:
  void SetNarrow(const char* s, size_t n) {
    ptr_ = s ? static_cast<const void*>(s) : "NULL";
    len_ = s ? n + 1 : 5;
  }
  void SetWide(const wchar_t* s, size_t n) {
    ptr_ = s ? static_cast<const void*>(s) : L"NULL";
    len_ = s ? (n + 1) * 2 : 10;
  }

  uint32_t value32_ = 0;
  uint64_t value64_ = 0;
  double double_ = 0;
  const void* ptr_ = nullptr;
  size_t len_ = 0;
};

template <size_t... I>
void SendPairs(const TraceControl* active, const GUID& message_guid, uint16_t number, const TraceArg* args,
               std::index_sequence<I...>) {
  // Pointers and lengths are both 8 bytes on x64, so each (pointer, length) pair travels as two uintptr_t.
  GetTraceApi().trace_message(
      active->logger_handle, 0x2B, &message_guid, number,
      (I % 2 == 0 ? reinterpret_cast<uintptr_t>(args[I / 2].ptr()) : static_cast<uintptr_t>(args[I / 2].len()))...,
      nullptr);
}

// A GUID made from a source file's name: each file gets its own message GUID without a hand-kept table.
constexpr GUID MessageGuidFromName(const char* name) {
  uint64_t a = 0xcbf29ce484222325ull, b = 0x84222325cbf29ce4ull;
  for (const char* p = name; *p; ++p) {
    a = (a ^ static_cast<unsigned char>(*p)) * 0x100000001b3ull;
    b = (b ^ static_cast<unsigned char>(*p)) * 0x100000001b3ull + 0x9e3779b97f4a7c15ull;
  }
  GUID g{};
  g.Data1 = static_cast<unsigned long>(a >> 32);
  g.Data2 = static_cast<unsigned short>(a >> 16);
  g.Data3 = static_cast<unsigned short>((a & 0x0fff) | 0x5000);
  for (int i = 0; i < 8; ++i) g.Data4[i] = static_cast<unsigned char>(b >> (8 * i));
  g.Data4[0] = static_cast<unsigned char>((g.Data4[0] & 0x3f) | 0x80);
  return g;
}

}  // namespace trace_detail

template <typename... Args>
void TraceSendMessage(const TraceControl* active, const GUID& message_guid, uint16_t number, const Args&... args) {
  if constexpr (sizeof...(Args) == 0) {
    GetTraceApi().trace_message(active->logger_handle, 0x2B, &message_guid, number, nullptr);
  } else {
    const trace_detail::TraceArg wrapped[] = {trace_detail::TraceArg(args)...};
    trace_detail::SendPairs(active, message_guid, number, wrapped, std::make_index_sequence<2 * sizeof...(Args)>());
  }
}

// Keeps the caller's last error across a trace site: working out the arguments (a redaction reads the
// registry) and sending may change it, and the code after the site often still reads it.
class TraceLastErrorKeeper {
 public:
  TraceLastErrorKeeper() : error_(GetLastError()) {}
  ~TraceLastErrorKeeper() { SetLastError(error_); }
  TraceLastErrorKeeper(const TraceLastErrorKeeper&) = delete;
  TraceLastErrorKeeper& operator=(const TraceLastErrorKeeper&) = delete;

 private:
  const DWORD error_;
};

// Each traced source file names itself once, after its includes:
//   NUV_TRACE_FILE("pipe_connection.cpp")
// Its sites then carry the numbers 10, 11, 12... in the order they stand in the file.
#define NUV_TRACE_FILE(name)                                                              \
  namespace {                                                                             \
  constexpr GUID kTraceMessageGuid = ::trace_detail::MessageGuidFromName(name);           \
  constexpr int kTraceCounterBase = __COUNTER__;                                          \
  }

// The arguments are evaluated only when the site is on.
#define NUV_TRACE(flag, level, ...)                                                                       \
  do {                                                                                                    \
    if (const ::TraceControl* nuv_trace_active = ::TraceEnabledRecord(flag, level)) {                     \
      const ::TraceLastErrorKeeper nuv_trace_keep_error;                                                  \
      ::TraceSendMessage(nuv_trace_active, kTraceMessageGuid,                                             \
                         static_cast<uint16_t>(10 + __COUNTER__ - kTraceCounterBase - 1), __VA_ARGS__);   \
    }                                                                                                     \
  } while (0)

// The kinds of trace line. The first argument of the function-named kinds is "Class::Method".
#define TRACE_FLOW(...) NUV_TRACE(TraceFlag::Flow, TraceLevel::Detail, __VA_ARGS__)
#define TRACE_ERROR(...) NUV_TRACE(TraceFlag::Error, TraceLevel::Detail, __VA_ARGS__)
#define TRACE_KMO_EVENT(...) NUV_TRACE(TraceFlag::Event, TraceLevel::Summary, "KMO", ##__VA_ARGS__)
#define TRACE_KMO_FAILURE(...) NUV_TRACE(TraceFlag::Failure, TraceLevel::Summary, "KMO", ##__VA_ARGS__)
#define TRACE_PIPE_EVENT(...) NUV_TRACE(TraceFlag::Event, TraceLevel::Detail, __VA_ARGS__)
#define TRACE_PIPE_FAILURE(...) NUV_TRACE(TraceFlag::Failure, TraceLevel::Detail, __VA_ARGS__)

// A printf-style logger to the debugger, behind switches that nothing in the system turns on.
extern bool ODSLogEnabled;
extern bool ODSLogEcho;
void ODSLog(const char* format, ...);
