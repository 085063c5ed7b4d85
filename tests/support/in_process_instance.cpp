#include "in_process_instance.h"

#include <gtest/gtest.h>

#include <optional>

#include "app/run_main.h"
#include "hostsim/pdu.h"
#include "include/base/cef_bind.h"
#include "include/cef_app.h"
#include "include/wrapper/cef_closure_task.h"

InProcessInstance::InProcessInstance(const std::wstring& user, const std::string& page_title, DWORD timeout_ms,
                                     const std::string& more_settings) {
  ok_ = Start(user, page_title, timeout_ms, more_settings);
  if (!ok_) ADD_FAILURE() << "the in-process instance did not start";
}

bool InProcessInstance::Start(const std::wstring& user, const std::string& page_title, DWORD timeout_ms,
                              const std::string& more_settings) {
  http_.Serve("/page.html", hostsim::TitledPage(page_title));
  http_.Serve("/local/popup.html", hostsim::TitledPage("Local popup"));
  const std::string pipe = session_.pipe_name();
  main_ = std::make_unique<std::thread>([this, pipe, user] {
    std::wstring exe = L"NuvBrowserCef.exe";
    std::wstring pipe_arg(pipe.begin(), pipe.end());
    std::wstring user_arg = user;
    wchar_t* argv[] = {exe.data(), pipe_arg.data(), user_arg.data(), nullptr};
    exit_code_ = RunMain(3, argv, nullptr);
  });
  if (!session_.WaitConnected(timeout_ms)) return false;
  const std::string acl = "http://127\\\\.0\\\\.0\\\\.1:" + std::to_string(http_.port()) + "/local/.*";
  if (!session_.SendSettings(R"({"platform_configurations":[{"platform":"WindowsCef","config_settings":[)"
                             R"({"config_name":"LocalPopupAcl","config_value":[")" +
                             acl + R"("]})" + (more_settings.empty() ? "" : "," + more_settings) + "]}]}")) {
    return false;
  }
  if (!session_.Create(timeout_ms)) return false;
  if (!session_.Send(hostsim::h2c::BrowserSetURL(session_.browser_id(), http_.Url("/page.html")))) return false;
  std::optional<hostsim::Pdu> answer = session_.WaitFor("seturl-response", timeout_ms);
  if (!answer || answer->Number("code") != 200) return false;
  return static_cast<bool>(session_.WaitFor(
      "title", timeout_ms, [&](const hostsim::Pdu& p) { return p.Text("title") == page_title; }));
}

InProcessInstance::~InProcessInstance() {
  // Also runs after a failed start, since the thread may be running and destroying a joinable
  // std::thread would terminate the program.
  session_.Send(hostsim::h2c::BrowserDestroy(session_.browser_id()));
  Sleep(500);
  EXPECT_TRUE(session_.Malformed().empty());
  // How the loop ends after the last browser is not the business of these tests.
  CefPostTask(TID_UI, base::BindOnce(&CefQuitMessageLoop));
  if (main_) {
    // The join must come before exit_code_ is read, because the other thread writes it. It stays
    // -1 until RunMain returns.
    main_->join();
    EXPECT_EQ(exit_code_, 0);
  }
}
