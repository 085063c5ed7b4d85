// The trace facility: registration, the control callback, the enable test and the argument encoding,
// through a replaced ETW function table (Wine's ETW never enables a provider).
#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <fcntl.h>
#include <io.h>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/trace.h"

// Names the file for the trace sites below. The GUID test works out its expected value from the
// same string, so the two must stay equal.
NUV_TRACE_FILE("trace_test.cpp")

namespace {

struct Pair {
  std::string bytes;
};
struct Message {
  TRACEHANDLE logger;
  ULONG flags;
  GUID guid;
  USHORT number;
  std::vector<std::string> args;
};
// Filled by FakeTraceMessage and emptied in SetUp. There is no lock, since these tests trace from
// one thread.
std::vector<Message> g_messages;
int g_registrations = 0;
int g_unregistrations = 0;
WMIDPREQUEST g_callback = nullptr;
PVOID g_context = nullptr;

// Stores the fixed fields and copies each argument's bytes, because the pointers are only good
// during the call. Lengths are read as size_t, so the sender must pass them at that width.
ULONG __cdecl FakeTraceMessage(TRACEHANDLE logger, ULONG flags, LPCGUID guid, USHORT number, ...) {
  Message m{logger, flags, *guid, number, {}};
  va_list args;
  va_start(args, number);
  while (const char* ptr = va_arg(args, const char*)) {
    const size_t len = va_arg(args, size_t);
    m.args.emplace_back(ptr, len);
  }
  va_end(args);
  g_messages.push_back(m);
  return 0;
}

ULONG WINAPI FakeRegister(WMIDPREQUEST callback, PVOID context, LPCGUID, ULONG, PTRACE_GUID_REGISTRATION, LPCWSTR,
                          LPCWSTR, PTRACEHANDLE handle) {
  ++g_registrations;
  g_callback = callback;
  g_context = context;
  *handle = 0x1234;
  return 0;
}
ULONG WINAPI FakeUnregister(TRACEHANDLE) {
  ++g_unregistrations;
  return 0;
}
// Returns the buffer address as the handle, which is how the 0x77 passed by Enable turns up as the
// logger of a message.
TRACEHANDLE WINAPI FakeLoggerHandle(PVOID buffer) { return reinterpret_cast<TRACEHANDLE>(buffer); }
// The level and flags of the pretended session. The control callback obtains them through
// FakeLevel and FakeFlags, so Enable must set them before it calls the callback.
UCHAR g_level = 0;
ULONG g_flags = 0;
UCHAR WINAPI FakeLevel(TRACEHANDLE) { return g_level; }
ULONG WINAPI FakeFlags(TRACEHANDLE) { return g_flags; }

class TraceTest : public ::testing::Test {
 protected:
  // The fakes must be in place before a test calls TraceRegister, and that call is left to each
  // test because some check the state before it.
  void SetUp() override {
    GetTraceApi() = {&FakeRegister, &FakeUnregister, &FakeTraceMessage, &FakeLoggerHandle, &FakeLevel, &FakeFlags};
    g_messages.clear();
    g_registrations = g_unregistrations = 0;
  }
  // Unregisters while the fakes are still installed, so the call does not reach the real ETW.
  // Tests that have already unregistered are fine, since a second call does nothing.
  void TearDown() override {
    TraceUnregister();
    GetTraceApi() = DefaultTraceApi();
  }
  // A trace session enables the provider with these flags and level.
  void Enable(ULONG flags, UCHAR level) {
    g_flags = flags;
    g_level = level;
    // Starts at a value other than zero, so the check below shows that the callback wrote to it.
    ULONG size = 99;
    ASSERT_EQ(0u, g_callback(WMI_ENABLE_EVENTS, g_context, &size, reinterpret_cast<PVOID>(0x77)));
    EXPECT_EQ(0u, size);
  }
};

int g_evaluations = 0;
// Counts its calls, so a test can tell whether a site that is off still works out its arguments.
int Evaluated() {
  ++g_evaluations;
  return 5;
}

// The order of these six lines is the order of the expected lists in the flags and levels test.
void EmitOneOfEachKind() {
  TRACE_FLOW("Test::Flow", 1);
  TRACE_ERROR("Test::Error", 2);
  TRACE_KMO_EVENT(3);
  TRACE_KMO_FAILURE(4);
  TRACE_PIPE_EVENT("Test::PipeEvent", 5);
  TRACE_PIPE_FAILURE("Test::PipeFailure", 6);
}

std::vector<std::string> FirstArgs() {
  std::vector<std::string> names;
  // c_str() cuts the text at its terminator, which is part of the recorded bytes, so "KMO\0"
  // compares equal to "KMO".
  for (const Message& m : g_messages) names.push_back(m.args.empty() ? "" : m.args[0].c_str());
  return names;
}

// Tries both states that must stay silent: not registered at all, and registered with no session
// enabled.
TEST_F(TraceTest, NothingIsSentOrEvaluatedBeforeRegistrationOrWithoutSession) {
  g_evaluations = 0;
  TRACE_FLOW("Test::Off", Evaluated());
  TraceRegister();
  EXPECT_EQ(1, g_registrations);
  TRACE_FLOW("Test::Off", Evaluated());
  EmitOneOfEachKind();
  EXPECT_EQ(0, g_evaluations);
  EXPECT_TRUE(g_messages.empty());
}

TEST_F(TraceTest, FlagsAndLevelsSelectTheLines) {
  TraceRegister();
  struct Case {
    ULONG flags;
    UCHAR level;
    std::vector<std::string> expected;
  } cases[] = {
      {0x8, 3, {"Test::Flow"}},
      {0xF, 2, {"KMO", "KMO"}},
      {0xF, 3, {"Test::Flow", "Test::Error", "KMO", "KMO", "Test::PipeEvent", "Test::PipeFailure"}},
      {0x3, 3, {"KMO", "KMO", "Test::PipeEvent", "Test::PipeFailure"}},
      {0xF, 1, {}},
  };
  for (const Case& c : cases) {
    g_messages.clear();
    // Enables again without disabling first, so each case also shows that new flags and levels
    // replace the old ones.
    Enable(c.flags, c.level);
    EmitOneOfEachKind();
    EXPECT_EQ(c.expected, FirstArgs()) << "flags " << c.flags << " level " << int(c.level);
  }
}

TEST_F(TraceTest, MessageCarriesLoggerFlagsFileGuidAndNumbersFromTen) {
  TraceRegister();
  Enable(0xF, 3);
  TRACE_FLOW("Test::First");
  TRACE_FLOW("Test::Second");
  ASSERT_EQ(2u, g_messages.size());
  EXPECT_EQ(0x77u, g_messages[0].logger);
  EXPECT_EQ(0x2Bu, g_messages[0].flags);
  const GUID expected = trace_detail::MessageGuidFromName("trace_test.cpp");
  EXPECT_TRUE(IsEqualGUID(expected, g_messages[0].guid));
  // The sites above in this file come first, so these two carry later numbers, one apart.
  EXPECT_EQ(g_messages[0].number + 1, g_messages[1].number);
  EXPECT_GE(g_messages[0].number, 10);
  EXPECT_FALSE(IsEqualGUID(expected, trace_detail::MessageGuidFromName("other.cpp")));
}

TEST_F(TraceTest, ArgumentEncoding) {
  TraceRegister();
  Enable(0xF, 3);
  const char* null_narrow = nullptr;
  const wchar_t* null_wide = nullptr;
  // Passes one argument of each supported kind, with null and empty strings kept apart: null is
  // sent as the text NULL, empty as a bare terminator.
  TRACE_FLOW("F", null_narrow, null_wide, "", L"", std::string("ab"), std::wstring(L"ab"), int32_t(-2), uint16_t(7),
             true, int64_t(-3), 1.5, reinterpret_cast<void*>(0x10));
  ASSERT_EQ(1u, g_messages.size());
  const std::vector<std::string>& a = g_messages[0].args;
  // The name "F" and the twelve arguments after it.
  ASSERT_EQ(13u, a.size());
  // The lengths are given explicitly because the literals contain zero bytes, at which a plain
  // conversion would stop.
  EXPECT_EQ(std::string("F\0", 2), a[0]);
  EXPECT_EQ(std::string("NULL\0", 5), a[1]);
  // Wide text takes two bytes a character, so four letters and the terminator make 10 bytes.
  EXPECT_EQ(std::string("N\0U\0L\0L\0\0\0", 10), a[2]);
  EXPECT_EQ(std::string("\0", 1), a[3]);
  EXPECT_EQ(std::string("\0\0", 2), a[4]);
  EXPECT_EQ(std::string("ab\0", 3), a[5]);
  EXPECT_EQ(std::string("a\0b\0\0\0", 6), a[6]);
  EXPECT_EQ(std::string("\xfe\xff\xff\xff", 4), a[7]);
  // Integers narrower than 32 bits, and bool, are widened to four bytes, lowest byte first.
  EXPECT_EQ(std::string("\x07\0\0\0", 4), a[8]);
  EXPECT_EQ(std::string("\x01\0\0\0", 4), a[9]);
  EXPECT_EQ(std::string("\xfd\xff\xff\xff\xff\xff\xff\xff", 8), a[10]);
  double d = 1.5;
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&d), 8), a[11]);
  EXPECT_EQ(std::string("\x10\0\0\0\0\0\0\0", 8), a[12]);
}

TEST_F(TraceTest, ControlCallbackDisableAndUnknownCodes) {
  TraceRegister();
  Enable(0xF, 3);
  ULONG size = 5;
  // 87 is ERROR_INVALID_PARAMETER. An unknown code still sets the size to zero but leaves the
  // running session enabled, as the next checks show.
  EXPECT_EQ(87u, g_callback(static_cast<WMIDPREQUESTCODE>(3), g_context, &size, nullptr));
  EXPECT_EQ(0u, size);
  EXPECT_TRUE(TraceEnabled(TraceFlag::Flow, TraceLevel::Detail));
  EXPECT_EQ(0u, g_callback(WMI_DISABLE_EVENTS, g_context, &size, nullptr));
  EXPECT_EQ(0u, TraceControlRecord.logger_handle);
  EXPECT_EQ(0u, TraceControlRecord.enable_flags);
  EXPECT_EQ(0, TraceControlRecord.enable_level);
  EXPECT_FALSE(TraceEnabled(TraceFlag::Failure, TraceLevel::Summary));
}

TEST_F(TraceTest, UnregisterTurnsEverySiteOffAndIsIdempotent) {
  TraceUnregister();
  // With nothing registered, the call must not reach the ETW function at all.
  EXPECT_EQ(0, g_unregistrations);
  TraceRegister();
  Enable(0xF, 3);
  TraceUnregister();
  TraceUnregister();
  EXPECT_EQ(1, g_unregistrations);
  EXPECT_FALSE(TraceEnabled(TraceFlag::Flow, TraceLevel::Detail));
  TRACE_FLOW("Test::AfterUnregister");
  EXPECT_TRUE(g_messages.empty());
}

// An argument that changes the last error, as a redaction that reads the registry does.
int ChangesLastError() {
  SetLastError(ERROR_FILE_NOT_FOUND);
  return 1;
}

TEST_F(TraceTest, SiteKeepsTheCallersLastError) {
  TraceRegister();
  Enable(0xF, 3);
  SetLastError(ERROR_ACCESS_DENIED);
  // The argument sets ERROR_FILE_NOT_FOUND while the site runs, so the site has to save the error
  // before working out its arguments and restore it afterwards.
  TRACE_ERROR("Test::KeepsError", ChangesLastError());
  EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), GetLastError());
  // Shows that the line was really sent; a site that was off would have kept the error without
  // doing anything.
  EXPECT_EQ(1u, g_messages.size());
}

// The session's record is dropped while a site works out its arguments, as a concurrent unregister does.
int UnregistersMeanwhile() {
  TraceUnregister();
  return 2;
}

TEST_F(TraceTest, SiteSendsThroughTheRecordItsTestSaw) {
  TraceRegister();
  Enable(0xF, 3);
  // The site tests the session first and works out its arguments second. It must send with the
  // 0x77 it saw at the test, although the session is gone by then.
  TRACE_FLOW("Test::Unregistered", UnregistersMeanwhile());
  ASSERT_EQ(1u, g_messages.size());
  EXPECT_EQ(0x77u, g_messages[0].logger);
}

TEST(ODSLogTest, FormatsOneLineWithProcessAndThreadIds) {
  // ODSLogEcho mirrors the line to standard output, where the test can read it.
  char path[MAX_PATH];
  char dir[MAX_PATH];
  GetTempPathA(MAX_PATH, dir);
  GetTempFileNameA(dir, "ods", 0, path);
  // Empties the buffer before descriptor 1 is redirected, or earlier test output would end up in
  // the file.
  fflush(stdout);
  const int saved = _dup(1);
  FILE* file = std::fopen(path, "w+");
  _dup2(_fileno(file), 1);
  ODSLogEcho = true;
  ODSLog("%s(): Closing pipe.", "PipeConnection::~PipeConnection");
  // A format ending in a line feed keeps one; the echo adds its own.
  ODSLog("%d line\n", 2);
  ODSLogEcho = false;
  // Flushed before descriptor 1 is restored, so that the echoed lines still reach the file and not
  // the console.
  fflush(stdout);
  _dup2(saved, 1);
  _close(saved);
  std::fseek(file, 0, SEEK_SET);
  char text[512] = {};
  const size_t n = std::fread(text, 1, sizeof(text) - 1, file);
  std::fclose(file);
  // Deleted after fclose, since Windows refuses to delete a file that this process still holds
  // open.
  DeleteFileA(path);
  char expected[512];
  // The ids are padded to at least four hex digits, so 0x2c prints as 002c. The second line ends
  // in two line feeds, one from its format and one from the echo.
  std::snprintf(expected, sizeof(expected), "[%04lx.%04lx] PipeConnection::~PipeConnection(): Closing pipe.\n"
                "[%04lx.%04lx] 2 line\n\n", GetCurrentProcessId(), GetCurrentThreadId(), GetCurrentProcessId(),
                GetCurrentThreadId());
  // Text-mode stdout turns "\n" into "\r\n"; compare without carriage returns.
  std::string got(text, n);
  std::erase(got, '\r');
  EXPECT_EQ(expected, got);
}

}  // namespace
