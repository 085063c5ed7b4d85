// The renderer bridge end to end: the browser process (the library's main routine on a thread of this test)
// starts a renderer sub-process of NuvBrowserCef.exe, which bridges the page; the stand-in's test interface
// plays the page's script there, and the host simulator sees what reaches the host. Built once more with
// NUV_RENDERER_IN_PROCESS, the same cases run with the host's "SingleProcess" setting: CEF then runs the
// renderer on a thread of the browser process, and the browser process's application bridges the page.
#include <windows.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "hostsim/http_server.h"
#include "hostsim/pdu.h"
#include "hostsim/screenshot.h"
#include "hostsim/session.h"
#include "include/base/cef_bind.h"
#include "include/cef_process_message.h"
#include "include/cef_task.h"
#include "include/test/cef_standin_test.h"
#include "include/wrapper/cef_closure_task.h"
#include "in_process_instance.h"
#include "standin_record.h"
#include "test_support.h"

namespace {

using json = nlohmann::json;

constexpr DWORD kAnswerMs = 20000;
constexpr DWORD kQuietMs = 1500;

#ifdef NUV_RENDERER_IN_PROCESS
constexpr bool kSingleProcess = true;
#else
constexpr bool kSingleProcess = false;
#endif


// Polls about every 50 ms on the calling thread. The condition is tested before the deadline, so
// it runs at least once even with a timeout of 0, and once more after the last sleep. The call can
// overrun the timeout by one sleep plus the time the condition itself takes.
bool WaitUntil(const std::function<bool()>& condition, DWORD timeout_ms) {
  const ULONGLONG deadline = GetTickCount64() + timeout_ms;
  while (!condition()) {
    if (GetTickCount64() > deadline) return false;
    Sleep(50);
  }
  return true;
}

class RendererE2E : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    record_ = new std::wstring(Widen(BuildDir()) + L"\\renderer_e2e_" + std::to_wstring(GetCurrentProcessId()) +
                               L".jsonl");
    DeleteFileW(record_->c_str());
    // The renderer process inherits the record file.
    SetEnvironmentVariableW(L"CEF_STANDIN_LOG", record_->c_str());
    instance_ = new InProcessInstance(L"renderer_" + std::to_wstring(GetCurrentProcessId()), "Bridged page",
                                      kAnswerMs,
                                      kSingleProcess ? R"({"config_name":"SingleProcess","config_value":1})" : "");
    http_ = &instance_->http();
    session_ = &instance_->session();
    ASSERT_TRUE(instance_->ok());
    ASSERT_FALSE(cef_standin_test::GetBrowsers().empty());
    browser_ = new CefRefPtr<CefBrowser>(cef_standin_test::GetBrowsers().front());
    // The renderer bridges the page's document once it has it.
    ASSERT_TRUE(WaitUntil([] { return Step(R"({"describe":"KMO_Connect"})")["value"].contains("$function"); },
                          kAnswerMs));
  }

  // The browser reference goes before the instance that runs the browser. http_ and session_ point
  // into the instance, so they are cleared and not deleted.
  static void TearDownTestSuite() {
    delete browser_;
    browser_ = nullptr;
    delete instance_;
    instance_ = nullptr;
    http_ = nullptr;
    session_ = nullptr;
    delete record_;
  }

  void SetUp() override {
    ASSERT_TRUE(browser_);
    // Takes whatever earlier tests left behind until 200 ms pass without another match; a late
    // report would otherwise answer this test's first WaitFor("json"). Screenshots are not
    // matched, so a flow of them cannot keep the loop going.
    while (session_->WaitFor(hostsim::Session::Predicate(hostsim::NotScreenshot), 200)) {
    }
  }

  // One step of the page's script in the renderer process.
  static json Step(const std::string& step, CefRefPtr<CefBrowser> browser = nullptr) {
    // A null |browser| means the main page. Exceptions are off for the parse, so a reply that is
    // not JSON comes back as a discarded value, which is neither an object nor equal to an
    // expected result.
    return json::parse(cef_standin_test::RunPageStep(browser ? browser : *browser_, step), nullptr, false);
  }
  // |arguments| has to be a JSON array. A braced list of strings becomes one: {url, "link"} is
  // sent as "arguments":[url,"link"].
  static json Call(const std::string& function, const json& arguments, CefRefPtr<CefBrowser> browser = nullptr) {
    return Step(json{{"call", function}, {"arguments", arguments}}.dump(), browser);
  }

  // The page connects with an object whose onMessage the record shows under |label|.
  static bool ConnectPage(const std::string& label, CefRefPtr<CefBrowser> browser = nullptr) {
    // The nested braces build {"onMessage":{"$function":label}}. The object is first stored in the
    // page as "conn", then handed to KMO_Connect by reference as [{"$ref":"conn"}], so later steps
    // can reach the same object as conn.postMessage. A further ConnectPage on that page replaces
    // "conn".
    const json value = {{"onMessage", {{"$function", label}}}};
    return Step(json{{"set", "conn"}, {"value", value}}.dump(), browser)["set"] == true &&
           Call("KMO_Connect", json::array({{{"$ref", "conn"}}}), browser)["result"] == true;
  }

  // What the browser process sends the page of |browser| (as the host's page messages travel).
  static bool SendToPage(CefRefPtr<CefBrowser> browser, const std::string& text) {
    // The event tells this thread that the UI-thread task has run. A true result means only that
    // the message was handed to the frame; whether the page received it has to be polled for with
    // PageCalls.
    HANDLE sent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    const bool posted = CefPostTask(TID_UI, base::BindOnce(
                                                [](CefRefPtr<CefBrowser> b, std::string t, HANDLE done) {
                                                  CefRefPtr<CefProcessMessage> m =
                                                      CefProcessMessage::Create("H2CJsonMessage");
                                                  m->GetArgumentList()->SetString(0, t);
                                                  b->GetMainFrame()->SendProcessMessage(PID_RENDERER, m);
                                                  SetEvent(done);
                                                },
                                                browser, text, sent));
    // If the task could not be posted nothing would ever set the event, so the wait is skipped.
    const bool done = posted && WaitForSingleObject(sent, kAnswerMs) == WAIT_OBJECT_0;
    CloseHandle(sent);
    return done;
  }

  // The texts that page functions of |browser| recorded under |label|.
  static std::vector<std::string> PageCalls(CefRefPtr<CefBrowser> browser, const std::string& label) {
    std::vector<std::string> texts;
    // The record is read anew on each call and is never emptied between tests. The tests that
    // connect a page use labels of their own, so that one does not count another's messages.
    for (const json& call : RecordedCalls(*record_, "CefStandin::PageFunctionCalled")) {
      // Both pages may write to the same record, hence the browser id beside the label. The first
      // argument is returned as JSON text: a string argument keeps its quotes and escapes, so
      // expected values go through json(text).dump() as well.
      if (call["label"] == label && call["browser_id"] == browser->GetIdentifier() && !call["arguments"].empty())
        texts.push_back(call["arguments"][0].dump());
    }
    return texts;
  }

  // record_, instance_ and browser_ are owned by the suite; http_ and session_ are borrowed from
  // instance_ and are valid only while it lives.
  static std::wstring* record_;
  static InProcessInstance* instance_;
  static hostsim::HttpServer* http_;
  static hostsim::Session* session_;
  static CefRefPtr<CefBrowser>* browser_;
};

std::wstring* RendererE2E::record_ = nullptr;
InProcessInstance* RendererE2E::instance_ = nullptr;
hostsim::HttpServer* RendererE2E::http_ = nullptr;
hostsim::Session* RendererE2E::session_ = nullptr;
CefRefPtr<CefBrowser>* RendererE2E::browser_ = nullptr;

TEST_F(RendererE2E, ARendererOfTheExecutableBridgesTheHttpPage) {
  const std::vector<json> launches = RecordedCalls(*record_, "CefStandin::RendererProcessLaunched");
  if (kSingleProcess) {
    // The renderer is a thread of this process: no process was launched.
    EXPECT_TRUE(launches.empty());
  } else {
    ASSERT_EQ(launches.size(), 1u);
    const std::string command_line = launches[0]["command_line"];
    EXPECT_NE(command_line.find("NuvBrowserCef.exe"), std::string::npos) << command_line;
    EXPECT_NE(command_line.find("--type=renderer"), std::string::npos);
    EXPECT_NE(launches[0]["process_id"], GetCurrentProcessId());
  }

  for (const char* name : {"KMO_Connect", "KMO_OnSetCookie", "KMO_RequestPopupOpen", "orvane_kmo_client"}) {
    const json described = Step(json{{"describe", name}}.dump());
    EXPECT_TRUE(described["own"].get<bool>()) << name;
    EXPECT_FALSE(described["writable"].get<bool>()) << name;
    EXPECT_FALSE(described["configurable"].get<bool>()) << name;
  }
  // The scripts ran in the renderer, in the page's frame.
  bool ran_in_page = false;
  for (const json& script : RecordedCalls(*record_, "CefFrame::ExecuteJavaScript")) {
    if (script.value("process", "") == "renderer" && script["script_url"] == http_->Url("/page.html")) {
      ran_in_page = true;
    }
  }
  EXPECT_TRUE(ran_in_page);
}

TEST_F(RendererE2E, PageAndHostExchangeMessagesThroughTheConnection) {
  ASSERT_TRUE(ConnectPage("onMessage"));
  EXPECT_TRUE(Step(R"({"describe":"conn.KMO_connectionId"})")["value"].is_number_integer());

  // Page to host.
  Call("conn.postMessage", {R"({"command":"sendjsonmessage","source":"client","jsonmessage":{"n":42}})"});
  std::optional<hostsim::Pdu> relayed = session_->WaitFor("json", kAnswerMs, hostsim::NotScreenshot);
  ASSERT_TRUE(relayed);
  // If the PDU carried no JSON, parsing the empty text throws, which ends the test as a failure.
  const json message = json::parse(relayed->json.value_or(""));
  // The page sent "client" as the source and the host gets "page": the field is rewritten on the
  // way, while the nested jsonmessage arrives as it was.
  EXPECT_EQ(message["source"], "page");
  EXPECT_EQ(message["jsonmessage"]["n"], 42);

  // Host to page: a "page" message goes whole to the renderer, whatever its "cmd", and reaches the page's
  // onMessage there.
  const std::string text = R"({"source":"page","cmd":"setZoomLevel","zoomLevel":"2","n":7})";
  ASSERT_TRUE(session_->Send(hostsim::h2c::BrowserJSONMessage(session_->browser_id(), text)));
  // The page receives the message as one string, so the expected entry is the text quoted and
  // escaped once more. Comparing with a one-element vector also fails if the message has come
  // twice by then.
  EXPECT_TRUE(WaitUntil([&] { return PageCalls(*browser_, "onMessage") == std::vector<std::string>{json(text).dump()}; },
                        kAnswerMs));
  // Looks at the record of the whole suite, so a test added here that really sets the zoom level
  // would break this check. It follows the delivery, when the message has already been handled.
  EXPECT_TRUE(RecordedCalls(*record_, "CefBrowserHost::SetZoomLevel").empty()) << "taken for a command";
}

TEST_F(RendererE2E, ClipboardAndZoomWheelReportsReachTheHost) {
  Call("KMO_OnClipboardEvent", {R"({"source":"client","operation":"copy","text":"t","html":"<b>t</b>","ts":5})"});
  std::optional<hostsim::Pdu> clipboard = session_->WaitFor("json", kAnswerMs, hostsim::NotScreenshot);
  ASSERT_TRUE(clipboard);
  const json report = json::parse(clipboard->json.value_or(""));
  EXPECT_EQ(report["cmd"], "clipboardEvent");
  EXPECT_EQ(report["html"], "<b>t</b>");
  // The page's text had no "url"; the address is added on the way to the host.
  EXPECT_EQ(report["url"], http_->Url("/page.html"));

  Call("KMO_OnZoomWheel", json::array());
  std::optional<hostsim::Pdu> zoom = session_->WaitFor("json", kAnswerMs, hostsim::NotScreenshot);
  ASSERT_TRUE(zoom);
  // The page passes no arguments, so the whole report is made by the bridge.
  EXPECT_EQ(json::parse(zoom->json.value_or(""))["eventType"], "setZoom");
}

TEST_F(RendererE2E, ALocalPopupSharesTheRendererAndKeepsItsOwnConnection) {
  const std::string url = http_->Url("/local/popup.html");
  HANDLE opened = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_TRUE(CefPostTask(TID_UI, base::BindOnce(
                                      [](CefRefPtr<CefBrowser> b, std::string u, HANDLE done) {
                                        cef_standin_test::OpenPopup(b, u, "", CEF_WOD_NEW_POPUP, true);
                                        SetEvent(done);
                                      },
                                      *browser_, url, opened)));
  ASSERT_EQ(WaitForSingleObject(opened, kAnswerMs), WAIT_OBJECT_0);
  CloseHandle(opened);
  CefRefPtr<CefBrowser> popup;
  ASSERT_TRUE(WaitUntil(
      [&] {
        for (CefRefPtr<CefBrowser> b : cef_standin_test::GetBrowsers()) {
          if (b->IsPopup()) popup = b;
        }
        return popup && Step(R"({"describe":"KMO_Connect"})", popup)["value"].contains("$function");
      },
      kAnswerMs));
  // One renderer for both.
  EXPECT_EQ(RecordedCalls(*record_, "CefStandin::RendererProcessLaunched").size(), kSingleProcess ? 0u : 1u);

  ASSERT_TRUE(ConnectPage("mainPage"));
  ASSERT_TRUE(ConnectPage("popupPage", popup));
  ASSERT_TRUE(SendToPage(*browser_, "\"to main\""));
  ASSERT_TRUE(SendToPage(popup, "\"to popup\""));
  EXPECT_TRUE(WaitUntil([&] { return !PageCalls(popup, "popupPage").empty(); }, kAnswerMs));
  EXPECT_TRUE(WaitUntil([&] { return !PageCalls(*browser_, "mainPage").empty(); }, kAnswerMs));
  EXPECT_EQ(PageCalls(*browser_, "mainPage"), std::vector<std::string>{json("\"to main\"").dump()});
  EXPECT_EQ(PageCalls(popup, "popupPage"), std::vector<std::string>{json("\"to popup\"").dump()});
}

TEST_F(RendererE2E, PopupRequestsOfWebAddressesReachTheHost) {
  const std::string url = http_->Url("/elsewhere.html");
  // The function gives the page no result; the request is seen only at the host.
  EXPECT_TRUE(Call("KMO_RequestPopupOpen", {url, "link"})["result"].contains("$undefined"));
  std::optional<hostsim::Pdu> request = session_->WaitFor("new-window", kAnswerMs);
  ASSERT_TRUE(request);
  EXPECT_EQ(request->Text("url"), url);
  Call("KMO_RequestPopupOpen", {"file:///c:/windows/win.ini", "window-open"});
  // A file address must not get there, so the full quiet time has to pass without a request.
  EXPECT_FALSE(session_->WaitFor("new-window", kQuietMs));
}

TEST_F(RendererE2E, CookieReportsReachTheHostWithTheExactText) {
  // The quote and the backslash are the characters that JSON has to escape, so a lost or doubled
  // escape changes the text.
  const std::string cookie = "session=a\"b\\c; path=/";
  Call("KMO_OnSetCookie", {cookie});
  std::optional<hostsim::Pdu> report = session_->WaitFor("json", kAnswerMs, hostsim::NotScreenshot);
  ASSERT_TRUE(report);
  const json parsed = json::parse(report->json.value_or(""));
  EXPECT_EQ(parsed["cmd"], "setCookies");
  EXPECT_EQ(parsed["url"], http_->Url("/page.html"));
  // "cookies" is a string that itself holds JSON, so it takes a second parse: a"b becomes "a\"b"
  // in the field and is escaped again in the report around it.
  EXPECT_EQ(json::parse(parsed["cookies"].get<std::string>()), cookie);
}

TEST_F(RendererE2E, PageTextsTooLargeOrNestedTooDeeplyAreRefusedAndTheBridgeGoesOn) {
  ASSERT_TRUE(ConnectPage("huge"));
  // Ten megabytes cross from the renderer to the browser process, which cannot put them in one PDU.
  const std::string filler(10 * 1024 * 1024, 'x');
  Call("conn.postMessage",
       {R"({"command":"sendjsonmessage","source":"client","jsonmessage":{"fill":")" + filler + R"("}})"});
  // Nested deeper than CEF's JSON reader goes: no message; a clipboard text as deep is no report.
  const std::string deep = std::string(20000, '[') + std::string(20000, ']');
  Call("conn.postMessage", {R"({"command":"sendjsonmessage","source":"client","jsonmessage":)" + deep + "}"});
  Call("KMO_OnClipboardEvent", {R"({"operation":"copy","text":)" + deep + "}"});
  EXPECT_FALSE(session_->WaitFor("json", kQuietMs, hostsim::NotScreenshot));
  // The next message of ordinary size gets through.
  Call("conn.postMessage", {R"({"command":"sendjsonmessage","source":"client","jsonmessage":{"n":7}})"});
  std::optional<hostsim::Pdu> relayed = session_->WaitFor("json", kAnswerMs, hostsim::NotScreenshot);
  ASSERT_TRUE(relayed);
  EXPECT_EQ(json::parse(relayed->json.value_or(""))["jsonmessage"]["n"], 7);
  EXPECT_TRUE(session_->Malformed().empty());
}

TEST_F(RendererE2E, AFailedLoadsErrorPageIsNeitherBridgedNorClosed) {
  ASSERT_TRUE(ConnectPage("beforeTheError"));
  // A port nothing listens on any more: Chromium's error page takes the frame.
  std::string refused;
  {
    hostsim::HttpServer gone;
    refused = gone.Url("/nothing.html");
  }
  ASSERT_TRUE(session_->Send(hostsim::h2c::BrowserSetURL(session_->browser_id(), refused)));
  ASSERT_TRUE(session_->WaitFor("status-error", kAnswerMs));
  // The error page's own context: the marker object, nothing of the bridge, and no script that closes the
  // window (which would close the main browser, and with it the instance).
  ASSERT_TRUE(WaitUntil([] { return Step(R"({"describe":"orvane_kmo_client"})")["own"] == true; }, kAnswerMs));
  EXPECT_TRUE(Step(R"({"describe":"KMO_Connect"})")["value"].contains("$undefined"));
  EXPECT_TRUE(Step(R"({"describe":"conn"})")["value"].contains("$undefined")) << "the page's context is gone";
  for (const json& script : RecordedCalls(*record_, "CefFrame::ExecuteJavaScript")) {
    EXPECT_NE(script["script_url"], "chrome-error://chromewebdata/") << script["code"];
  }
  // The host's page message finds no page to take it.
  ASSERT_TRUE(SendToPage(*browser_, "\"to nobody\""));
  Sleep(500);
  EXPECT_TRUE(PageCalls(*browser_, "beforeTheError").empty());
  EXPECT_TRUE((*browser_)->IsValid());

  // The instance goes on: the next page is bridged again.
  ASSERT_TRUE(session_->Send(hostsim::h2c::BrowserSetURL(session_->browser_id(), http_->Url("/page.html"))));
  EXPECT_TRUE(WaitUntil([] { return Step(R"({"describe":"KMO_Connect"})")["value"].contains("$function"); },
                        kAnswerMs));
}

TEST_F(RendererE2E, BackAndForwardBringTheCachedPagesBackWithTheirOwnConnections) {
  http_->Serve("/second.html", hostsim::TitledPage("Second page"));
  const size_t page_loads = http_->RequestCount("/page.html");
  ASSERT_TRUE(ConnectPage("firstPage"));
  ASSERT_TRUE(session_->Send(hostsim::h2c::BrowserSetURL(session_->browser_id(), http_->Url("/second.html"))));
  ASSERT_TRUE(WaitUntil(
      [] {
        return Step(R"({"describe":"conn"})")["value"].contains("$undefined") &&
               Step(R"({"describe":"KMO_Connect"})")["value"].contains("$function");
      },
      kAnswerMs));
  ASSERT_TRUE(ConnectPage("secondPage"));
  auto title = [&](const std::string& text) {
    return static_cast<bool>(
        session_->WaitFor("title", kAnswerMs, [&](const hostsim::Pdu& p) { return p.Text("title") == text; }));
  };
  ASSERT_TRUE(title("Second page"));

  // What the host's page message reaches, and what the page's own message brings the host.
  auto exchange = [&](const std::string& to) {
    const std::string text = R"({"source":"page","to":")" + to + R"("})";
    EXPECT_TRUE(session_->Send(hostsim::h2c::BrowserJSONMessage(session_->browser_id(), text)));
    Call("conn.postMessage", {R"({"command":"sendjsonmessage","source":"client","jsonmessage":")" + to + R"("})"});
    return text;
  };
  struct Step {
    const char* name;
    int16_t direction;
    std::string title;
    std::string label;  // the page's onMessage
    std::string other;
  };
  const Step steps[] = {
      {"back", -1, "Bridged page", "firstPage", "secondPage"},
      {"forward", 1, "Second page", "secondPage", "firstPage"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    const size_t other_calls = PageCalls(*browser_, step.other).size();
    ASSERT_TRUE(session_->Send(hostsim::h2c::BrowserDirectionalNav(session_->browser_id(), step.direction)));
    ASSERT_TRUE(title(step.title));
    // Restored: no request, no load error for the host, and the page's own context with its connection.
    EXPECT_EQ(http_->RequestCount("/page.html"), page_loads);
    EXPECT_EQ(http_->RequestCount("/second.html"), 1u);
    EXPECT_FALSE(session_->Peek("status-error"));
    EXPECT_FALSE(session_->Peek("net-error"));
    const std::string to = std::string("to ") + step.label;
    const std::string text = exchange(to);
    EXPECT_TRUE(WaitUntil([&] { return !PageCalls(*browser_, step.label).empty() &&
                                       PageCalls(*browser_, step.label).back() == json(text).dump(); },
                          kAnswerMs));
    EXPECT_EQ(PageCalls(*browser_, step.other).size(), other_calls) << "a page left in the cache hears nothing";
    std::optional<hostsim::Pdu> relayed = session_->WaitFor("json", kAnswerMs, hostsim::NotScreenshot);
    ASSERT_TRUE(relayed);
    EXPECT_EQ(json::parse(relayed->json.value_or(""))["jsonmessage"], to);
  }
}

}  // namespace
