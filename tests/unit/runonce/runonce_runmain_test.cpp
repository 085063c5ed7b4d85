// A client start of the real NuvBrowserCef.exe meeting a process that already serves its session user.
// The test plays that process on the single-instance pipe with a pipe of one instance, so that the
// executable cannot make a second one (Wine ignores FILE_FLAG_FIRST_PIPE_INSTANCE, not the instance limit).
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "channel/pdu.h"
#include "test_support.h"

namespace {

std::wstring Exe() { return L"\"" + Widen(BinDir()) + L"\\NuvBrowserCef.exe\""; }

// One pipe instance that takes one message and, when given, answers it.
class OneMessageServer {
 public:
  OneMessageServer(const std::wstring& name, std::optional<std::string> answer) {
    pipe_ = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT,
                             1, 512, 512, 0, nullptr);
    thread_ = std::thread([this, answer] {
      thread_id_ = GetCurrentThreadId();
      if (!ConnectNamedPipe(pipe_, nullptr) && GetLastError() != ERROR_PIPE_CONNECTED) return;
      std::vector<char> buffer(65536);
      DWORD read = 0;
      if (ReadFile(pipe_, buffer.data(), static_cast<DWORD>(buffer.size()), &read, nullptr)) {
        message_.assign(buffer.data(), read);
        got_message_ = true;
        DWORD written = 0;
        if (answer) WriteFile(pipe_, answer->data(), static_cast<DWORD>(answer->size()), &written, nullptr);
        FlushFileBuffers(pipe_);
      }
      DisconnectNamedPipe(pipe_);
      done_ = true;
    });
  }
  ~OneMessageServer() {
    // A server that nobody connected to is still in ConnectNamedPipe.
    while (!done_ && thread_id_ == 0) Sleep(10);
    for (int i = 0; i < 500 && !done_; ++i) {
      if (HANDLE thread = OpenThread(THREAD_TERMINATE, FALSE, thread_id_)) {
        CancelSynchronousIo(thread);
        CloseHandle(thread);
      }
      Sleep(10);
    }
    thread_.join();
    CloseHandle(pipe_);
  }
  bool valid() const { return pipe_ != INVALID_HANDLE_VALUE; }
  // After the client process has ended.
  std::optional<std::string> Message() {
    for (int i = 0; i < 200 && !done_; ++i) Sleep(10);
    if (!got_message_) return std::nullopt;
    return message_;
  }

 private:
  HANDLE pipe_ = INVALID_HANDLE_VALUE;
  std::thread thread_;
  std::atomic<DWORD> thread_id_{0};
  std::atomic<bool> done_{false};
  std::atomic<bool> got_message_{false};
  std::string message_;
};

std::wstring Unique(const wchar_t* tag) { return tag + std::to_wstring(GetCurrentProcessId()); }

std::wstring InstancePipe(const std::wstring& user) { return L"\\\\.\\pipe\\NUVBrowserCef_" + user; }

std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

TEST(RunOnceRunMain, LaterStartHandsItsPipeNameOverAndEndsWithZero) {
  const std::wstring user = Unique(L"handover_");
  const std::wstring first_argument = L"NUVClientSideBrowser_" + Unique(L"") + L"_5";
  OneMessageServer owner(InstancePipe(user), Narrow(first_argument));
  ASSERT_TRUE(owner.valid());
  TempFolder temp;
  const std::wstring record = temp.path() + L"\\cef.log";
  EXPECT_EQ(0u, RunProcess(Exe() + L" " + first_argument + L" " + user, {L"CEF_STANDIN_LOG=" + record}));
  EXPECT_EQ(Narrow(first_argument), owner.Message());
  // Handed over before CEF: not even the sub-process dispatch ran.
  EXPECT_EQ(std::string::npos, ReadWholeFile(record).find("CefExecuteProcess"));
}

TEST(RunOnceRunMain, FailedCheckSendsAStatusErrorToTheHostAndEndsWithZero) {
  struct Case {
    std::wstring first_argument;
    uint16_t browser_id;
    // The serving process's answer; none: it takes the name and ends without the echo.
    std::optional<std::string> answer;
  };
  const Case cases[] = {
      {L"NUVClientSideBrowser_" + Unique(L"") + L"_7", 7, std::string("not the echo")},
      // No browser id can be read from this name: the error goes out for browser id 0.
      {L"NUVClientSideBrowser_abc_" + Unique(L"p"), 0, std::string("not the echo")},
      {L"NUVClientSideBrowser_" + Unique(L"") + L"_9", 9, std::nullopt},
  };
  for (const Case& c : cases) {
    const std::wstring user = Unique(L"failedcheck_") + std::to_wstring(c.browser_id);
    OneMessageServer owner(InstancePipe(user), c.answer);
    OneMessageServer host(L"\\\\.\\pipe\\" + c.first_argument, std::nullopt);
    ASSERT_TRUE(owner.valid() && host.valid());
    EXPECT_EQ(0u, RunProcess(Exe() + L" " + c.first_argument + L" " + user));
    EXPECT_EQ(Narrow(c.first_argument), owner.Message());
    const std::vector<uint8_t> expected = pdu::BuildStatusError(c.browser_id, 0, 0xFFFFFFFF);
    EXPECT_EQ(std::string(expected.begin(), expected.end()), host.Message()) << Narrow(c.first_argument);
  }
}

}  // namespace
