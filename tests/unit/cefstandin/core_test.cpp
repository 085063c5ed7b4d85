// The stand-in's core: context lifetime, threads and tasks, the message loop,
// process entry, the command line, values, JSON, URLs and the record.
#include <windows.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "include/base/cef_bind.h"
#include "include/base/cef_callback.h"
#include "include/base/cef_weak_ptr.h"
#include "include/cef_app.h"
#include "include/cef_cookie.h"
#include "include/cef_parser.h"
#include "include/cef_process_message.h"
#include "include/cef_request_context.h"
#include "include/cef_version_info.h"
#include "include/wrapper/cef_closure_task.h"
#include "include/wrapper/cef_helpers.h"
#include "standin_test_util.h"

namespace {

using standin_test::PumpUntil;
using standin_test::RecordFile;

// Enough lines that writers of several processes meet many times.
constexpr int kRecordLinesPerWriter = 2000;

// Records what CEF asked of the application and on which thread.
class TestApp : public CefApp, public CefBrowserProcessHandler {
 public:
  // Holds the order of the two callbacks, which the first context test compares as a whole.
  std::vector<std::string> events;
  // Starts as a value CEF does not pass, because the browser process reports an empty type. An app
  // that was never called thus differs from one called with an empty type.
  std::string process_type = "unset";
  // This flag and the next start as the opposite of what the tests expect, so a callback that
  // never ran shows as a failure.
  bool ui_during_command_line = true;
  bool posted_during_command_line = true;
  // The switches the settings implied, as the application saw them.
  std::string lang_seen;
  std::string debugging_port_seen;
  bool ui_during_context_initialized = false;

  CefRefPtr<CefBrowserProcessHandler> GetBrowserProcessHandler() override {
    return this;
  }
  void OnBeforeCommandLineProcessing(
      const CefString& type, CefRefPtr<CefCommandLine> command_line) override {
    events.push_back("OnBeforeCommandLineProcessing");
    process_type = type.ToString();
    ui_during_command_line = CefCurrentlyOn(TID_UI);
    // The post is only tried for its answer; the task itself is empty, so it would have no effect
    // if accepted.
    posted_during_command_line = CefPostTask(TID_UI, base::BindOnce([] {}));
    lang_seen = command_line->GetSwitchValue("lang").ToString();
    debugging_port_seen =
        command_line->GetSwitchValue("remote-debugging-port").ToString();
    // Added in mixed case and looked up in lower case by the tests, which shows that switch names
    // are folded.
    command_line->AppendSwitch("Standin-Test-Switch");
    // The space in the value shows that it is kept as one value and not split like command-line
    // text.
    command_line->AppendSwitchWithValue("standin-value", "a b");
  }
  void OnContextInitialized() override {
    events.push_back("OnContextInitialized");
    ui_during_context_initialized = CefCurrentlyOn(TID_UI);
  }

 private:
  IMPLEMENT_REFCOUNTING(TestApp);
};

// Initializes CEF for one test and shuts it down at the end.
class CefContextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The locale and the port have no special meaning to the tests; they are there to reappear as
    // the switches "lang" and "remote-debugging-port" and in the record.
    CefString(&settings_.locale) = "de-CH";
    settings_.remote_debugging_port = 9333;
    app_ = new TestApp();
    // The calling thread becomes CEF's UI thread, so the test bodies may touch UI-thread data
    // directly between runs of the loop.
    ASSERT_TRUE(CefInitialize(CefMainArgs(GetModuleHandleW(nullptr)),
                              settings_, app_, nullptr));
  }
  void TearDown() override { CefShutdown(); }

  // Constructed with the fixture and so before SetUp, which is why the record already holds the
  // CefInitialize call.
  RecordFile record_;
  CefSettings settings_;
  CefRefPtr<TestApp> app_;
};

TEST(CefOutsideContext, TasksAndThreadChecksAnswerFalse) {
  bool ran = false;
  EXPECT_FALSE(CefCurrentlyOn(TID_UI));
  // The flag is shared with the post after shutdown, so the single check at the end covers both
  // refused tasks.
  EXPECT_FALSE(CefPostTask(TID_UI, base::BindOnce([](bool* r) { *r = true; }, &ran)));
  EXPECT_FALSE(CefPostDelayedTask(TID_IO, base::BindOnce([] {}), 10));

  CefSettings settings;
  ASSERT_TRUE(CefInitialize(CefMainArgs(nullptr), settings, nullptr, nullptr));
  EXPECT_TRUE(CefCurrentlyOn(TID_UI));
  EXPECT_FALSE(CefCurrentlyOn(TID_IO));
  CefShutdown();

  EXPECT_FALSE(CefCurrentlyOn(TID_UI));
  EXPECT_FALSE(CefPostTask(TID_UI, base::BindOnce([](bool* r) { *r = true; }, &ran)));
  // The predicate never holds, so this pumps for the whole time and gives a task that was wrongly
  // accepted the chance to run.
  PumpUntil([] { return false; }, 50);
  EXPECT_FALSE(ran);
}

TEST_F(CefContextTest, InitializeRunsCommandLineThenContextOnUiThread) {
  // Comparing the whole list proves the order and also that neither callback came twice.
  EXPECT_EQ(app_->events,
            (std::vector<std::string>{"OnBeforeCommandLineProcessing",
                                      "OnContextInitialized"}));
  // An empty type stands for the browser process; sub-processes carry a name such as "renderer".
  EXPECT_EQ(app_->process_type, "");
  // Before any CEF thread exists.
  EXPECT_FALSE(app_->ui_during_command_line);
  EXPECT_FALSE(app_->posted_during_command_line);
  // With the switches the settings imply already there.
  EXPECT_EQ(app_->lang_seen, "de-CH");
  EXPECT_EQ(app_->debugging_port_seen, "9333");
  EXPECT_TRUE(app_->ui_during_context_initialized);

  CefRefPtr<CefCommandLine> global = CefCommandLine::GetGlobalCommandLine();
  // The application may change the line only inside its callback; afterwards it is fixed.
  EXPECT_TRUE(global->IsReadOnly());
  EXPECT_TRUE(global->HasSwitch("standin-test-switch"));
  EXPECT_EQ(global->GetSwitchValue("standin-value").ToString(), "a b");
}

TEST_F(CefContextTest, RecordHoldsSettingsCommandLineAndShutdown) {
  // Shut down inside the test, since the record is read here and must already contain the
  // CefShutdown line.
  CefShutdown();
  const auto init = record_.Calls("CefInitialize");
  ASSERT_EQ(init.size(), 1u);
  // The object is compared as a whole, so a settings field left at its default must not appear in
  // the record.
  EXPECT_EQ(init[0]["settings"],
            (nlohmann::json{{"locale", "de-CH"}, {"remote_debugging_port", 9333}}));

  const auto command_line = record_.Calls("CefApp::OnBeforeCommandLineProcessing");
  ASSERT_EQ(command_line.size(), 1u);
  EXPECT_EQ(command_line[0]["process_type"], "");
  // A switch without a value is recorded with an empty string, so its presence is told by the key.
  EXPECT_EQ(command_line[0]["command_line"]["switches"]["standin-test-switch"], "");
  EXPECT_EQ(command_line[0]["command_line"]["switches"]["standin-value"], "a b");

  ASSERT_EQ(record_.Calls("CefShutdown").size(), 1u);
  const auto lines = record_.Lines();
  EXPECT_EQ(lines.front()["call"], "CefInitialize");
  EXPECT_EQ(lines.back()["call"], "CefShutdown");
  // TearDown's second CefShutdown is harmless.
  ASSERT_TRUE(CefInitialize(CefMainArgs(nullptr), settings_, nullptr, nullptr));
}

TEST_F(CefContextTest, MessageLoopRunsTasksInDueOrderAcrossThreads) {
  // Only UI-thread tasks append to this list; the IO task merely passes the pointer on. It
  // therefore needs no lock, while io_checked is written on the IO thread and is atomic.
  std::vector<std::string> order;
  std::atomic_bool io_checked{false};
  const ULONGLONG start = GetTickCount64();
  ULONGLONG delayed_at = 0;

  // The task due last is posted first, so running tasks in posting order would give a different
  // list.
  CefPostDelayedTask(TID_UI, base::BindOnce([](std::vector<std::string>* o,
                                               ULONGLONG* at) {
                       o->push_back("delayed 80");
                       *at = GetTickCount64();
                       // Quitting from the task with the longest delay lets the other three run
                       // before the loop returns.
                       CefQuitMessageLoop();
                     }, &order, &delayed_at), 80);
  CefPostDelayedTask(TID_UI, base::BindOnce([](std::vector<std::string>* o) {
                       o->push_back("delayed 20");
                     }, &order), 20);
  // Posted before the IO task, whose own post to the UI thread may come at once.
  CefPostTask(TID_UI, base::BindOnce([](std::vector<std::string>* o) {
                o->push_back("immediate");
              }, &order));
  CefPostTask(TID_IO, base::BindOnce(
                          [](std::vector<std::string>* o, std::atomic_bool* c) {
                            *c = CefCurrentlyOn(TID_IO) && !CefCurrentlyOn(TID_UI);
                            // Exercises a post from another thread into the running loop, which
                            // has to wake up for it.
                            CefPostTask(TID_UI, base::BindOnce(
                                [](std::vector<std::string>* o) {
                                  o->push_back("from io");
                                }, o));
                          }, &order, &io_checked));

  CefRunMessageLoop();

  EXPECT_TRUE(io_checked);
  // With four entries and the other three places named below, place 1 can only be "from io". That
  // also requires the IO thread's post to arrive before the 20 ms task is due.
  ASSERT_EQ(order.size(), 4u);
  EXPECT_EQ(order[0], "immediate");
  EXPECT_EQ(order[2], "delayed 20");
  EXPECT_EQ(order[3], "delayed 80");
  // The limit is 70 and not 80 because GetTickCount64 advances in steps of about 10 to 16 ms, so a
  // correct 80 ms delay can measure a little less.
  EXPECT_GE(delayed_at - start, 70u);
}

TEST_F(CefContextTest, QuitOffTheUiThreadOrBeforeTheLoopDoesNothing) {
  // If this call were remembered, the loop below would return at once and both flags would still
  // be false.
  CefQuitMessageLoop();  // No loop runs yet.
  // Written on the file thread and read here, hence atomic. The plain bool beside it is written by
  // a UI task only.
  std::atomic_bool quit_elsewhere{false};
  bool quit_on_ui = false;
  CefPostTask(TID_FILE_USER_BLOCKING,
              base::BindOnce(
                  [](std::atomic_bool* elsewhere, bool* on_ui) {
                    CefQuitMessageLoop();
                    *elsewhere = true;
                    // The delay leaves time for the quit above to end the loop if it wrongly
                    // counted; then this task would not have run and quit_on_ui would stay false.
                    CefPostDelayedTask(TID_UI, base::BindOnce(
                                                   [](bool* q) {
                                                     *q = true;
                                                     CefQuitMessageLoop();
                                                   },
                                                   on_ui),
                                       50);
                  },
                  &quit_elsewhere, &quit_on_ui));
  CefRunMessageLoop();
  EXPECT_TRUE(quit_elsewhere);
  EXPECT_TRUE(quit_on_ui) << "only the UI thread's quit ends the loop";
}

// A native loop (a modal dialog's, say) nested in a task or in a message
// that CEF's loop dispatches: tasks wait until that work is done.
LRESULT CALLBACK NestingWindowProc(HWND hwnd, UINT message, WPARAM wparam,
                                   LPARAM lparam) {
  // The message carries the address of the test's vector, which works because it is posted within
  // one process and the vector lives until the loop has returned.
  if (message == WM_APP) {
    auto* order = reinterpret_cast<std::vector<std::string>*>(lparam);
    // The task is due at once, so during the pumping below nothing but the nesting rule holds it
    // back.
    CefPostTask(TID_UI, base::BindOnce(
                            [](std::vector<std::string>* o) {
                              o->push_back("task");
                              CefQuitMessageLoop();
                            },
                            order));
    // Stands for the modal loop: it dispatches native messages for a while, with a predicate that
    // never holds.
    PumpUntil([] { return false; }, 200);
    // Appended after the nested loop, so this entry comes first only if the task has waited for
    // the message to finish.
    order->push_back("message ends");
    return 0;
  }
  // Creation messages pass through here too. Swallowing them with a zero result would make
  // CreateWindowExW fail.
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

TEST_F(CefContextTest, NativeLoopsInsideCefWorkRunNoTasks) {
  std::vector<std::string> order;
  CefPostTask(TID_UI, base::BindOnce(
                          [](std::vector<std::string>* o) {
                            // Posted from inside a running task, the same situation as in the
                            // window procedure but with a task as the outer work.
                            CefPostTask(TID_UI,
                                        base::BindOnce(
                                            [](std::vector<std::string>* o) {
                                              o->push_back("second");
                                              CefQuitMessageLoop();
                                            },
                                            o));
                            PumpUntil([] { return false; }, 200);
                            o->push_back("first ends");
                          },
                          &order));
  CefRunMessageLoop();
  // Had the nested loop run the second task, "second" would stand first.
  EXPECT_EQ(order, (std::vector<std::string>{"first ends", "second"}));

  WNDCLASSEXW wc = {sizeof(wc)};
  wc.lpfnWndProc = &NestingWindowProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"StandinNestingWindow";
  RegisterClassExW(&wc);
  // A message-only window is never shown yet still receives posted messages, which is all this
  // needs.
  HWND window = CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0,
                                HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
  ASSERT_TRUE(window);
  // The vector is reused, so the entries of the first half have to go before the second
  // comparison.
  order.clear();
  // Posted and not sent: SendMessageW would call the procedure directly, outside CEF's loop, and
  // the case would not be tested.
  PostMessageW(window, WM_APP, 0, reinterpret_cast<LPARAM>(&order));
  CefRunMessageLoop();
  EXPECT_EQ(order, (std::vector<std::string>{"message ends", "task"}));
  DestroyWindow(window);
}

TEST_F(CefContextTest, SetPreferenceStoresACopyOfTheValue) {
  CefRefPtr<CefRequestContext> context = CefRequestContext::GetGlobalContext();
  CefRefPtr<CefDictionaryValue> proxy = CefDictionaryValue::Create();
  proxy->SetString("mode", "direct");
  CefRefPtr<CefValue> value = CefValue::Create();
  // From here the value refers to the caller's dictionary, so a later change to that dictionary
  // would reach the preference if no copy were stored.
  value->SetDictionary(proxy);
  CefString error;
  ASSERT_TRUE(context->SetPreference("proxy", value, error));
  EXPECT_TRUE(proxy->IsValid()) << "the caller's value stays its own";
  // Changes the caller's dictionary after the store; the preference must still read "direct".
  proxy->SetString("mode", "fixed_servers");
  EXPECT_EQ(context->GetPreference("proxy")->GetDictionary()->GetString("mode").ToString(),
            "direct");
}

TEST_F(CefContextTest, PreferencesAreCheckedAsCefChecksThemAndSharedByCachePath) {
  CefRequestContextSettings settings;
  // Two contexts with one path should act on a single set of preferences, while the third, without
  // a path, gets its own.
  CefString(&settings.cache_path) = L"C:\\standin-prefs-shared";
  CefRefPtr<CefRequestContext> first = CefRequestContext::CreateContext(settings, nullptr);
  CefRefPtr<CefRequestContext> second = CefRequestContext::CreateContext(settings, nullptr);
  CefRefPtr<CefRequestContext> alone =
      CefRequestContext::CreateContext(CefRequestContextSettings(), nullptr);
  // The registered default.
  EXPECT_EQ(first->GetPreference("proxy")->GetDictionary()->GetString("mode").ToString(), "system");

  CefString error;
  // One string value serves two refusals: the wrong type for a known preference, and a name that
  // is not registered, where the type plays no part.
  CefRefPtr<CefValue> text = CefValue::Create();
  text->SetString("direct");
  EXPECT_FALSE(first->SetPreference("proxy", text, error));
  EXPECT_EQ(error.ToString(), "Trying to set a preference of type DICTIONARY to value of type STRING");
  EXPECT_FALSE(first->SetPreference("no.such.preference", text, error));
  EXPECT_EQ(error.ToString(), "Trying to modify an unregistered preference");
  // Reading an unregistered name gives a null reference and not an empty value, so callers must
  // test before they dereference.
  EXPECT_FALSE(first->GetPreference("no.such.preference"));

  CefRefPtr<CefDictionaryValue> proxy = CefDictionaryValue::Create();
  proxy->SetString("mode", "direct");
  CefRefPtr<CefValue> value = CefValue::Create();
  value->SetDictionary(proxy);
  ASSERT_TRUE(first->SetPreference("proxy", value, error));
  // Set through the first context and read through the second. The reset below goes the other way,
  // so sharing is shown in both directions.
  EXPECT_EQ(second->GetPreference("proxy")->GetDictionary()->GetString("mode").ToString(), "direct");
  EXPECT_EQ(alone->GetPreference("proxy")->GetDictionary()->GetString("mode").ToString(), "system");
  // A null value restores the default.
  ASSERT_TRUE(second->SetPreference("proxy", nullptr, error));
  EXPECT_EQ(first->GetPreference("proxy")->GetDictionary()->GetString("mode").ToString(), "system");
}

// Records SetCookie's answer and counts what a visit sees.
class CookieProbe : public CefSetCookieCallback, public CefCookieVisitor {
 public:
  void OnComplete(bool success) override { results.push_back(success); }
  // Returning true asks for the next cookie. The unnamed reference is the request to delete the
  // visited cookie; it is left alone, so looking does not change the store.
  bool Visit(const CefCookie& cookie, int, int, bool&) override {
    names.push_back(CefString(&cookie.name).ToString());
    return true;
  }
  std::vector<bool> results;
  std::vector<std::string> names;
  IMPLEMENT_REFCOUNTING(CookieProbe);
};

// Equal non-empty paths lead to a shared store, whereas an empty path gives a separate store on
// each call.
CefRefPtr<CefRequestContext> ContextAt(const std::string& cache_path) {
  CefRequestContextSettings settings;
  CefString(&settings.cache_path) = cache_path;
  return CefRequestContext::CreateContext(settings, nullptr);
}

// The names a visit of the context's cookie store sees.
std::vector<std::string> CookieNames(CefRefPtr<CefRequestContext> context) {
  // A visit to an empty store calls the visitor not even once, so there is no event to wait for.
  // The pump therefore runs for a fixed time and whatever has arrived by then is the answer.
  CefRefPtr<CookieProbe> probe = new CookieProbe;
  if (!context->GetCookieManager(nullptr)->VisitAllCookies(probe)) return {};
  PumpUntil([] { return false; }, 100);
  return probe->names;
}

TEST_F(CefContextTest, CookieStoresFollowTheBrowserContextsCachePath) {
  CefRefPtr<CefRequestContext> global = CefRequestContext::GetGlobalContext();
  CefRefPtr<CefRequestContext> disk = ContextAt("C:\\profiles\\one");
  CefRefPtr<CefRequestContext> same_disk = ContextAt("C:\\profiles\\one");
  CefRefPtr<CefRequestContext> memory = ContextAt("");
  CefRefPtr<CefRequestContext> other_memory = ContextAt("");
  // Two separately created contexts share through the path alone; neither was made from the other.
  EXPECT_TRUE(disk->IsSharingWith(same_disk));
  EXPECT_FALSE(memory->IsSharingWith(other_memory)) << "an empty cache path is a store of its own";
  EXPECT_FALSE(memory->IsSharingWith(global));
  // A context made from another shares its store, even where there is no path to match.
  EXPECT_TRUE(CefRequestContext::CreateContext(memory, nullptr)->IsSharingWith(memory));
  // Stronger than sharing: asking for a context on top of the global one gives the global context
  // itself.
  EXPECT_TRUE(CefRequestContext::CreateContext(global, nullptr)->IsSame(global));

  CefCookie cookie;
  CefString(&cookie.name) = "kept";
  CefString(&cookie.value) = "1";
  // Stored without a callback. The visits below pump long enough for the cookie to be seen.
  ASSERT_TRUE(disk->GetCookieManager(nullptr)->SetCookie("http://a.test/", cookie, nullptr));
  ASSERT_TRUE(memory->GetCookieManager(nullptr)->SetCookie("http://a.test/", cookie, nullptr));
  // Read through the context that did not store the cookie, so it must have come through the
  // shared path.
  EXPECT_EQ(CookieNames(same_disk), std::vector<std::string>{"kept"});
  EXPECT_EQ(CookieNames(other_memory), std::vector<std::string>{});
  EXPECT_EQ(CookieNames(global), std::vector<std::string>{});
  EXPECT_EQ(CefCookieManager::GetGlobalManager(nullptr), global->GetCookieManager(nullptr));
}

TEST_F(CefContextTest, SetCookieAnswersWhatChromiumWouldStore) {
  struct Case {
    const char* what;
    const char* url;
    const char* name;
    const char* value;
    const char* domain;
    const char* path;
    bool secure;
    cef_cookie_same_site_t same_site;
    bool stored;
  } cases[] = {
      {"a host cookie", "http://a.test/x/y", "n", "v", "", "", false, CEF_COOKIE_SAME_SITE_UNSPECIFIED, true},
      {"a parent domain", "http://www.a.test/", "n", "v", "a.test", "/", false, CEF_COOKIE_SAME_SITE_LAX_MODE, true},
      {"another domain", "http://a.test/", "n", "v", "b.test", "/", false, CEF_COOKIE_SAME_SITE_UNSPECIFIED, false},
      {"a child domain", "http://a.test/", "n", "v", "www.a.test", "/", false, CEF_COOKIE_SAME_SITE_UNSPECIFIED, false},
      {"an IP address as itself", "http://127.0.0.1:8080/", "n", "v", "127.0.0.1", "", false,
       CEF_COOKIE_SAME_SITE_UNSPECIFIED, true},
      {"Secure over http", "http://a.test/", "n", "v", "", "", true, CEF_COOKIE_SAME_SITE_UNSPECIFIED, false},
      {"Secure over https", "https://a.test/", "n", "v", "", "", true, CEF_COOKIE_SAME_SITE_UNSPECIFIED, true},
      {"Secure on localhost", "http://127.0.0.1/", "n", "v", "", "", true, CEF_COOKIE_SAME_SITE_UNSPECIFIED, true},
      {"SameSite=None without Secure", "https://a.test/", "n", "v", "", "", false,
       CEF_COOKIE_SAME_SITE_NO_RESTRICTION, false},
      {"SameSite=None with Secure", "https://a.test/", "n", "v", "", "", true, CEF_COOKIE_SAME_SITE_NO_RESTRICTION,
       true},
      {"a relative path", "http://a.test/", "n", "v", "", "x", false, CEF_COOKIE_SAME_SITE_UNSPECIFIED, false},
      {"a semicolon in the value", "http://a.test/", "n", "v;w", "", "", false, CEF_COOKIE_SAME_SITE_UNSPECIFIED,
       false},
      {"no name and no value", "http://a.test/", "", "", "", "", false, CEF_COOKIE_SAME_SITE_UNSPECIFIED, false},
      {"__Host- without Secure", "https://a.test/", "__Host-n", "v", "", "/", false,
       CEF_COOKIE_SAME_SITE_UNSPECIFIED, false},
      {"a scheme without cookies", "ftp://a.test/", "n", "v", "", "", false, CEF_COOKIE_SAME_SITE_UNSPECIFIED, false},
  };
  // A store in memory of its own, so no cookie from another test or an earlier run can influence
  // the answers.
  CefRefPtr<CefCookieManager> manager = ContextAt("")->GetCookieManager(nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CefCookie cookie;
    CefString(&cookie.name) = c.name;
    CefString(&cookie.value) = c.value;
    CefString(&cookie.domain) = c.domain;
    CefString(&cookie.path) = c.path;
    cookie.secure = c.secure;
    cookie.same_site = c.same_site;
    // A new probe per case keeps an answer to one cookie out of the next case's results.
    CefRefPtr<CookieProbe> probe = new CookieProbe;
    // True says only that the request was taken up. Even a cookie that will be refused gets true
    // here and its refusal through the callback.
    ASSERT_TRUE(manager->SetCookie(c.url, cookie, probe));
    EXPECT_TRUE(probe->results.empty()) << "answered in a later task";
    ASSERT_TRUE(PumpUntil([&] { return !probe->results.empty(); }, 2000));
    // Compares the whole vector, so a second answer to the same request would fail as well.
    EXPECT_EQ(probe->results, std::vector<bool>{c.stored});
  }
  // An invalid URL fails at once, without an answer.
  CefRefPtr<CookieProbe> probe = new CookieProbe;
  CefCookie cookie;
  CefString(&cookie.name) = "n";
  EXPECT_FALSE(manager->SetCookie("not a url", cookie, probe));
  // Waits out a fixed time so that a late answer would still be caught.
  PumpUntil([] { return false; }, 50);
  EXPECT_TRUE(probe->results.empty());
}

// Notes its destruction.
class Flagged : public base::RefCountedThreadSafe<Flagged> {
 public:
  // The flag belongs to the test and must outlive the object, which may be destroyed on another
  // thread; hence the atomic.
  explicit Flagged(std::atomic_bool* deleted) : deleted_(deleted) {}

 private:
  // The destructor is private, so only the reference count can delete the object, not a stray
  // delete or a stack instance.
  friend class base::RefCountedThreadSafe<Flagged>;
  ~Flagged() { *deleted_ = true; }
  std::atomic_bool* deleted_;
};

// Each task owns a Flagged object through its bound argument. The deleted flags thus prove that
// the closures themselves are released by the time CefShutdown returns, not merely that they ran.
TEST_F(CefContextTest, ShutdownRunsTheUiAndIoTasksStillPending) {
  std::atomic_bool ui_ran{false}, ui_deleted{false}, io_ran{false},
      io_deleted{false}, posted_by_io_ran{false};
  CefPostTask(TID_UI, base::BindOnce(
                          [](std::atomic_bool* ran, scoped_refptr<Flagged>) {
                            *ran = true;
                          },
                          &ui_ran, scoped_refptr<Flagged>(new Flagged(&ui_deleted))));
  CefPostTask(TID_IO,
              base::BindOnce(
                  [](std::atomic_bool* ran, std::atomic_bool* later,
                     scoped_refptr<Flagged>) {
                    // Holds the IO task back so that CefShutdown is likely to be under way when it
                    // posts to the UI thread; that late post must be accepted and run too.
                    Sleep(50);
                    *ran = true;
                    CefPostTask(TID_UI, base::BindOnce(
                                            [](std::atomic_bool* r) { *r = true; },
                                            later));
                  },
                  &io_ran, &posted_by_io_ran,
                  scoped_refptr<Flagged>(new Flagged(&io_deleted))));
  // No loop was run before this, so whatever ran did so during the shutdown or on the IO thread.
  CefShutdown();
  EXPECT_TRUE(ui_ran);
  EXPECT_TRUE(ui_deleted);
  EXPECT_TRUE(io_ran);
  EXPECT_TRUE(io_deleted);
  EXPECT_TRUE(posted_by_io_ran);
}

// Dies on the UI thread whatever thread drops the last reference.
class UiBound : public base::RefCountedThreadSafe<UiBound, CefDeleteOnUIThread> {
 public:
  explicit UiBound(bool* deleted_on_ui) : deleted_on_ui_(deleted_on_ui) {}

 private:
  // The trait deletes the object in a task on the UI thread and needs access to the private
  // destructor.
  friend struct CefDeleteOnThread<TID_UI>;
  friend class base::RefCountedThreadSafe<UiBound, CefDeleteOnUIThread>;
  ~UiBound() {
    *deleted_on_ui_ = CefCurrentlyOn(TID_UI);
    // Lets the test wait for the destruction. A quit counts on the UI thread only, so the loop
    // ends once the deletion has got there.
    CefQuitMessageLoop();
  }
  bool* deleted_on_ui_;
};

TEST_F(CefContextTest, DeleteOnUiThreadTraitsMoveTheDeletion) {
  bool deleted_on_ui = false;
  scoped_refptr<UiBound> object = new UiBound(&deleted_on_ui);
  // The move gives the test's only reference to the task, so setting it to null on the IO thread
  // is what drops the last one.
  CefPostTask(TID_IO, base::BindOnce([](scoped_refptr<UiBound> o) { o = nullptr; },
                                     std::move(object)));
  CefRunMessageLoop();
  EXPECT_TRUE(deleted_on_ui);
}

// As at CEF's C boundary, an exception that escapes a task ends the process.
TEST(CefTasks, ExceptionEscapingATaskEndsTheProcess) {
  // The death test's child starts the binary afresh and runs up to the statement, so it does not
  // depend on threads of the parent.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // ExitProcess(0) is reached only if the exception was swallowed and the loop returned, and the
  // predicate rejects exactly that code.
  EXPECT_EXIT(
      {
        CefSettings settings;
        CefInitialize(CefMainArgs(nullptr), settings, nullptr, nullptr);
        CefPostTask(TID_UI, base::BindOnce([] { throw std::runtime_error("x"); }));
        CefRunMessageLoop();
        ExitProcess(0);
      },
      [](int code) { return code != 0; }, "");
}

class Counter : public CefBaseRefCounted {
 public:
  void Add(int n) { total += n; }
  int total = 0;
  IMPLEMENT_REFCOUNTING(Counter);
};

// Has no reference count, so a callback can hold it only weakly or unretained, unlike Counter.
struct Target {
  void Add(int n) { total += n; }
  int total = 0;
  // Declared last so that it is destroyed first: weak pointers become invalid before the other
  // members go.
  base::WeakPtrFactory<Target> weak_factory{this};
};

TEST(CefBind, ReceiversArgumentsAndWeakPointers) {
  CefRefPtr<Counter> counter = new Counter();
  base::OnceClosure once = base::BindOnce(&Counter::Add, counter.get(), 2);
  EXPECT_FALSE(counter->HasOneRef());  // The raw receiver is retained.
  std::move(once).Run();
  // Running a once-callback consumes it; the moved-from closure is null and cannot run a second
  // time.
  EXPECT_TRUE(once.is_null());
  EXPECT_EQ(counter->total, 2);

  // The receiver is bound now and the int is left open, so each Run supplies its own number.
  base::RepeatingCallback<void(int)> repeating =
      base::BindRepeating(&Counter::Add, counter);
  repeating.Run(3);
  repeating.Run(4);
  // 2 from the once-callback, then 3 and 4 from the repeating one, make 9.
  EXPECT_EQ(counter->total, 9);

  auto target = std::make_unique<Target>();
  auto weak = base::BindRepeating(&Target::Add, target->weak_factory.GetWeakPtr());
  weak.Run(5);
  EXPECT_EQ(target->total, 5);
  // The target is still alive, so it is the invalidation and not its destruction that cancels the
  // callback.
  target->weak_factory.InvalidateWeakPtrs();
  EXPECT_TRUE(weak.IsCancelled());
  weak.Run(5);  // A no-op now.
  EXPECT_EQ(target->total, 5);

  // A unique_ptr cannot be copied, so this works only if the bound argument is moved into the
  // call: 40 + 2 gives 42.
  auto moved = base::BindOnce([](std::unique_ptr<int> p, int k) { return *p + k; },
                              std::make_unique<int>(40));
  EXPECT_EQ(std::move(moved).Run(2), 42);
  // A repeating callback converts to a once-callback. Unretained is needed because the weak
  // pointers are gone, and it obliges target to outlive the call.
  base::OnceCallback<void(int)> from_repeating =
      base::BindRepeating(&Target::Add, base::Unretained(target.get()));
  std::move(from_repeating).Run(1);
  EXPECT_EQ(target->total, 6);
}

TEST(CefExecuteProcess, BrowserProcessAnswersMinusOne) {
  RecordFile record;
  // The answer -1 means that this is not a sub-process and the caller should carry on as the
  // browser process.
  EXPECT_EQ(CefExecuteProcess(CefMainArgs(nullptr), nullptr, nullptr), -1);
  const auto calls = record.Calls("CefExecuteProcess");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0]["type"], "");
}

// Runs only in the child started by the test below (it has a "type" switch).
TEST(CefExecuteProcess, SubProcessChild) {
  // In an ordinary run of the binary there is no such switch and the test skips itself.
  CefRefPtr<CefCommandLine> line = CefCommandLine::GetGlobalCommandLine();
  if (!line->HasSwitch("type"))
    GTEST_SKIP() << "runs as the sub-process child only";
  // The application learns its process type through OnBeforeCommandLineProcessing, so process_type
  // stays "unset" if CefExecuteProcess never calls it.
  CefRefPtr<TestApp> app = new TestApp();
  // The parent expects 7, so the 99 used for a wrong process type cannot be mistaken for success.
  const int code = CefExecuteProcess(CefMainArgs(nullptr), app, nullptr);
  // The child reports what it saw through its exit code.
  ExitProcess(app->process_type == "renderer" ? static_cast<UINT>(code) : 99u);
}

TEST(CefExecuteProcess, SubProcessRunsAppAndAnswersItsCode) {
  RecordFile record;
  wchar_t exe[MAX_PATH];
  GetModuleFileNameW(nullptr, exe, MAX_PATH);
  // The filter limits the child to the one test written for it; without it the child would run the
  // whole suite, this test included.
  std::wstring command = std::wstring(L"\"") + exe +
                         L"\" --gtest_filter=CefExecuteProcess.SubProcessChild "
                         L"--type=renderer";
  // Set before CreateProcessW because the child inherits the environment as it is at that moment,
  // and removed right after so that later calls in this process do not see it.
  SetEnvironmentVariableW(L"CEF_STANDIN_SUBPROCESS_EXIT_CODE", L"7");
  STARTUPINFOW si = {sizeof(si)};
  PROCESS_INFORMATION pi = {};
  // CreateProcessW may write into the command line it is given, so it gets the string's own buffer
  // and not a constant.
  ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0,
                             nullptr, nullptr, &si, &pi));
  SetEnvironmentVariableW(L"CEF_STANDIN_SUBPROCESS_EXIT_CODE", nullptr);
  ASSERT_EQ(WaitForSingleObject(pi.hProcess, 60000), WAIT_OBJECT_0);
  DWORD exit_code = 0;
  GetExitCodeProcess(pi.hProcess, &exit_code);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  EXPECT_EQ(exit_code, 7u);
  const auto calls = record.Calls("CefExecuteProcess");
  // The child writes to the record this test reads, and one line shows that this process made no
  // such call itself.
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0]["type"], "renderer");
  EXPECT_EQ(calls[0]["exit_code"], 7);
}

// Runs only in the children started by the test below: each records the same
// call many times, under its own "type".
TEST(CefStandinRecord, WriterChild) {
  CefRefPtr<CefCommandLine> line = CefCommandLine::GetGlobalCommandLine();
  if (!line->HasSwitch("type"))
    GTEST_SKIP() << "runs as a writer child only";
  // Each call adds one line to the record, which makes it a simple way to write many lines
  // quickly.
  for (int i = 0; i < kRecordLinesPerWriter; ++i)
    CefExecuteProcess(CefMainArgs(nullptr), nullptr, nullptr);
  // Leaves at once, so the child reports success by exit code 0 without going back to GoogleTest.
  ExitProcess(0);
}

// A renderer records into the same file as its browser process: lines that
// processes write at the same moment all arrive, whole.
TEST(CefStandinRecord, LinesOfProcessesWritingAtOnceAllArrive) {
  RecordFile record;
  wchar_t exe[MAX_PATH];
  GetModuleFileNameW(nullptr, exe, MAX_PATH);
  // Lines of different lengths, so that one overwriting another shows.
  const std::vector<std::string> types = {"short", std::string(150, 'l')};
  std::vector<HANDLE> children;
  for (const std::string& type : types) {
    // The type is widened character by character, which is correct for plain ASCII names like
    // these.
    std::wstring command = std::wstring(L"\"") + exe +
                           L"\" --gtest_filter=CefStandinRecord.WriterChild "
                           L"--type=" +
                           std::wstring(type.begin(), type.end());
    STARTUPINFOW si = {sizeof(si)};
    PROCESS_INFORMATION pi = {};
    ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr,
                               FALSE, 0, nullptr, nullptr, &si, &pi));
    // The thread handle is not needed; the process handle is kept for the wait below.
    CloseHandle(pi.hThread);
    children.push_back(pi.hProcess);
  }
  // This process writes meanwhile too.
  for (int i = 0; i < kRecordLinesPerWriter; ++i)
    CefExecuteProcess(CefMainArgs(nullptr), nullptr, nullptr);
  // Waited for only after this process has written its own lines, so that the three writers can
  // overlap.
  for (HANDLE child : children) {
    EXPECT_EQ(WaitForSingleObject(child, 120000), WAIT_OBJECT_0);
    CloseHandle(child);
  }

  std::ifstream in(std::filesystem::path(record.path()), std::ios::binary);
  std::map<std::string, int> lines_of_type;
  int broken = 0;
  std::string line;
  while (std::getline(in, line)) {
    // With exceptions turned off, a damaged line yields a discarded value, which is not an object
    // and so counts as broken.
    const nlohmann::json parsed = nlohmann::json::parse(line, nullptr, false);
    if (parsed.is_object() && parsed.value("call", "") == "CefExecuteProcess")
      ++lines_of_type[parsed.value("type", "?")];
    else
      ++broken;
  }
  EXPECT_EQ(broken, 0);
  // The empty type is this process. A type with no lines at all reads as 0 from the map and fails
  // the comparison; together the three writers must account for 6000 lines.
  EXPECT_EQ(lines_of_type[""], kRecordLinesPerWriter);
  for (const std::string& type : types)
    EXPECT_EQ(lines_of_type[type], kRecordLinesPerWriter) << type;
}

TEST(CefCommandLine, ParsesSwitchesArgumentsAndWritesThemBack) {
  CefRefPtr<CefCommandLine> line = CefCommandLine::CreateCommandLine();
  // Covers the three prefixes "--", "-" and "/", a quoted program path with a space, and a bare
  // "--", after which everything is an argument.
  line->InitFromString(
      L"\"C:\\Program Files\\app.exe\" --Type=renderer -flag /slash=x arg1 "
      L"\"two words\" -- --not-a-switch");
  EXPECT_EQ(line->GetProgram().ToString(), "C:\\Program Files\\app.exe");
  EXPECT_TRUE(line->HasSwitch("type"));
  EXPECT_TRUE(line->HasSwitch("TYPE"));
  EXPECT_EQ(line->GetSwitchValue("type").ToString(), "renderer");
  EXPECT_TRUE(line->HasSwitch("flag"));
  EXPECT_EQ(line->GetSwitchValue("slash").ToString(), "x");
  EXPECT_FALSE(line->HasSwitch("not-a-switch"));
  CefCommandLine::ArgumentList args;
  line->GetArguments(args);
  // The bare "--" only ends the switches and is not itself counted, which leaves three arguments.
  ASSERT_EQ(args.size(), 3u);
  EXPECT_EQ(args[0].ToString(), "arg1");
  EXPECT_EQ(args[1].ToString(), "two words");
  EXPECT_EQ(args[2].ToString(), "--not-a-switch");

  line->AppendSwitchWithValue("lang", "de CH");
  CefRefPtr<CefCommandLine> reparsed = CefCommandLine::CreateCommandLine();
  // A round trip: the added value contains a space and has to be quoted when written, or it would
  // come back as the value "de" and an extra argument.
  reparsed->InitFromString(line->GetCommandLineString());
  EXPECT_EQ(reparsed->GetSwitchValue("lang").ToString(), "de CH");
  CefCommandLine::ArgumentList reparsed_args;
  reparsed->GetArguments(reparsed_args);
  // Still three only if the written line marks the end of the switches again; otherwise
  // "--not-a-switch" would be read as a switch.
  EXPECT_EQ(reparsed_args.size(), 3u);

  line->RemoveSwitch("flag");
  EXPECT_FALSE(line->HasSwitch("flag"));
}

TEST(CefCommandLine, SettingsImplyTheirSwitches) {
  struct Case {
    const char* name;
    // A plain function pointer is enough, since the lambdas in the table capture nothing.
    void (*configure)(CefSettings&);
    std::map<std::string, std::string> expected;  // switch -> value
    // Switches that must not appear, for settings that are unset, overruled by another setting or,
    // like port 80, below the lowest accepted port of 1024.
    std::vector<std::string> absent;
  };
  const Case cases[] = {
      {"defaults", [](CefSettings&) {}, {{"lang", "en-US"}},
       {"user-agent", "no-sandbox", "remote-debugging-port", "log-severity"}},
      {"user agent wins over product",
       [](CefSettings& s) {
         // Both fields are set, and only the full user agent may reach the command line.
         CefString(&s.user_agent) = "UA/1";
         CefString(&s.user_agent_product) = "Product/2";
       },
       {{"user-agent", "UA/1"}}, {"user-agent-product"}},
      {"product alone",
       [](CefSettings& s) { CefString(&s.user_agent_product) = "Product/2"; },
       {{"user-agent-product", "Product/2"}}, {"user-agent"}},
      {"subprocess path means no sandbox",
       [](CefSettings& s) { CefString(&s.browser_subprocess_path) = "C:\\sub.exe"; },
       {{"browser-subprocess-path", "C:\\sub.exe"}, {"no-sandbox", ""}}, {}},
      {"logging",
       [](CefSettings& s) {
         CefString(&s.log_file) = "C:\\cef.log";
         s.log_severity = LOGSEVERITY_WARNING;
         // Combining the flags gives an integer, which must be cast back to the enum. The two bits
         // come out as the list "pid,tickcount".
         s.log_items = static_cast<cef_log_items_t>(LOG_ITEMS_FLAG_PROCESS_ID |
                                                    LOG_ITEMS_FLAG_TICK_COUNT);
       },
       {{"log-file", "C:\\cef.log"}, {"log-severity", "warning"},
        {"log-items", "pid,tickcount"}},
       {}},
      {"port out of range", [](CefSettings& s) { s.remote_debugging_port = 80; },
       {}, {"remote-debugging-port"}},
      {"paths and flags",
       [](CefSettings& s) {
         CefString(&s.javascript_flags) = "--expose-gc";
         CefString(&s.resources_dir_path) = "C:\\res";
         CefString(&s.locales_dir_path) = "C:\\loc";
         s.uncaught_exception_stack_size = 20;
         s.no_sandbox = 1;
       },
       {{"js-flags", "--expose-gc"}, {"resources-dir-path", "C:\\res"},
        {"locales-dir-path", "C:\\loc"},
        {"uncaught-exception-stack-size", "20"}, {"no-sandbox", ""}},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CefSettings settings;
    c.configure(settings);
    // The global line is filled by CefInitialize, so each case needs a full start and stop of its
    // own.
    ASSERT_TRUE(CefInitialize(CefMainArgs(nullptr), settings, nullptr, nullptr));
    CefRefPtr<CefCommandLine> line = CefCommandLine::GetGlobalCommandLine();
    for (const auto& [name, value] : c.expected) {
      EXPECT_TRUE(line->HasSwitch(name)) << name;
      // For a switch without a value the expected text is empty, which an absent switch would give
      // too; the HasSwitch check above tells them apart.
      EXPECT_EQ(line->GetSwitchValue(name).ToString(), value) << name;
    }
    for (const std::string& name : c.absent)
      EXPECT_FALSE(line->HasSwitch(name)) << name;
    // Ends this case's context before the next one starts with other settings.
    CefShutdown();
  }
}

TEST(CefString, RefersToStructFieldsAndConverts) {
  CefSettings settings;
  // A CefString built on a field's address works on that field, so the assignment changes the
  // settings and not a temporary.
  CefString(&settings.locale) = "fr-FR";
  EXPECT_EQ(CefString(&settings.locale).ToString(), "fr-FR");
  // Copying the struct copies the text as well, as the assignment to the original below shows: the
  // copy keeps "fr-FR".
  CefSettings copy = settings;
  CefString(&settings.locale) = std::wstring(L"it");
  EXPECT_EQ(CefString(&copy.locale).ToString(), "fr-FR");
  EXPECT_EQ(CefString(&settings.locale).ToWString(), L"it");

  const std::string utf8 = "gr\xC3\xBC\xC3\x9F \xF0\x9F\x98\x80";
  CefString text(utf8);
  // Two letters, two characters of two bytes each, a space and one character of four bytes: 2 + 2
  // + 1 units plus 2 for the surrogate pair give 7, against 11 bytes in UTF-8.
  EXPECT_EQ(text.length(), 7u);  // UTF-16 units.
  EXPECT_EQ(text.ToString(), utf8);
  EXPECT_EQ(CefString(L"abc"), CefString("abc"));
  EXPECT_LT(CefString("abc"), CefString("abd"));
}

TEST(CefValues, ContainersTakeOverOrCopyAndShareOnGet) {
  CefRefPtr<CefDictionaryValue> child = CefDictionaryValue::Create();
  child->SetInt("n", 1);
  CefRefPtr<CefDictionaryValue> parent = CefDictionaryValue::Create();
  parent->SetDictionary("child", child);
  // Nobody else held it: taken over, the given object invalidated.
  EXPECT_FALSE(child->IsValid());
  // Setters on an invalidated object fail and report it, so the old reference cannot change the
  // parent's child by accident.
  EXPECT_FALSE(child->SetInt("n", 2));
  CefRefPtr<CefDictionaryValue> held = parent->GetDictionary("child");
  EXPECT_TRUE(held->IsOwned());
  EXPECT_EQ(held->GetInt("n"), 1);
  // The reference from GetDictionary is the stored child, so the change is visible through the
  // parent without setting it again.
  held->SetInt("n", 3);  // Get shares.
  EXPECT_EQ(parent->GetDictionary("child")->GetInt("n"), 3);
  // Held by a container: copied.
  CefRefPtr<CefDictionaryValue> other = CefDictionaryValue::Create();
  other->SetDictionary("copy", held);
  held->SetInt("n", 4);
  // The copy was made when n was 3; the later 4 went to the parent's child only.
  EXPECT_EQ(other->GetDictionary("copy")->GetInt("n"), 3);
  // A child replaced or removed is invalidated.
  parent->SetInt("child", 0);
  // The reference is still held here, yet the object behind it has lost its container and reports
  // itself invalid.
  EXPECT_FALSE(held->IsValid());

  // CefValue keeps the container it is given; a container's SetValue then
  // leaves it referring to what the container stored.
  CefRefPtr<CefListValue> list = CefListValue::Create();
  CefRefPtr<CefValue> value = CefValue::Create();
  // Unlike a container's setter, this leaves the list valid, so the change made through it next is
  // visible in the value.
  value->SetList(list);
  list->SetInt(0, 7);
  EXPECT_TRUE(value->GetList()->IsSame(list));
  EXPECT_EQ(value->GetList()->GetInt(0), 7);
  CefRefPtr<CefDictionaryValue> holder = CefDictionaryValue::Create();
  holder->SetValue("v", value);
  EXPECT_FALSE(list->IsValid());
  // Goes through the value, not the old list reference: the value now points into the holder, so
  // the 8 arrives there.
  value->GetList()->SetInt(0, 8);
  EXPECT_EQ(holder->GetList("v")->GetInt(0), 8);

  list = CefListValue::Create();
  // Writing past the end grows the list: index 2 on an empty list gives size 3, with nulls at 0
  // and 1.
  list->SetString(2, "x");
  EXPECT_EQ(list->GetSize(), 3u);
  EXPECT_EQ(list->GetType(0), VTYPE_NULL);
  // An index beyond the end is invalid, which keeps it apart from an entry that exists and is
  // null.
  EXPECT_EQ(list->GetType(5), VTYPE_INVALID);

  CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create("name");
  message->GetArgumentList()->SetInt(0, 5);
  // The copy carries both the name and the arguments.
  CefRefPtr<CefProcessMessage> copy = message->Copy();
  EXPECT_EQ(copy->GetName().ToString(), "name");
  EXPECT_EQ(copy->GetArgumentList()->GetInt(0), 5);
}

TEST(CefValues, GettersAnswerOnlyTheStoredType) {
  CefRefPtr<CefValue> parsed = CefParseJSON(R"({"whole":3,"real":2.5,"on":true})",
                                            JSON_PARSER_RFC);
  ASSERT_TRUE(parsed);
  CefRefPtr<CefDictionaryValue> d = parsed->GetDictionary();
  EXPECT_EQ(d->GetInt("whole"), 3);
  EXPECT_EQ(d->GetDouble("whole"), 0.0) << "a JSON whole number is an int";
  EXPECT_EQ(d->GetDouble("real"), 2.5);
  // 2.5 is not cut down to 2: a getter for another type gives that type's zero value.
  EXPECT_EQ(d->GetInt("real"), 0);
  EXPECT_EQ(d->GetInt("on"), 0);
  // The rule holds for a value taken out of the dictionary as well as for the dictionary's own
  // getters.
  EXPECT_EQ(d->GetValue("whole")->GetDouble(), 0.0);
  CefRefPtr<CefListValue> l = CefListValue::Create();
  l->SetInt(0, 1);
  EXPECT_EQ(l->GetDouble(0), 0.0);
  EXPECT_FALSE(l->GetBool(0));
}

TEST(CefJson, ReadsAndWritesAsChromiumDoes) {
  CefRefPtr<CefValue> value = CefParseJSON(
      R"({"b":[1,2.5,3000000000,true,null],"a":"x<y","c":{"d":1.0}})",
      JSON_PARSER_RFC);
  ASSERT_TRUE(value);
  CefRefPtr<CefDictionaryValue> dict = value->GetDictionary();
  ASSERT_TRUE(dict);
  EXPECT_EQ(dict->GetList("b")->GetType(0), VTYPE_INT);
  // 3000000000 exceeds the largest 32-bit int, 2147483647, so the parser stores it as a double.
  EXPECT_EQ(dict->GetList("b")->GetType(2), VTYPE_DOUBLE);
  EXPECT_EQ(dict->GetDictionary("c")->GetType("d"), VTYPE_DOUBLE);
  // The keys come out sorted although "b" was read first, "<" is escaped, and whole doubles keep
  // ".0" so that reading them back gives a double again.
  EXPECT_EQ(CefWriteJSON(value, JSON_WRITER_DEFAULT).ToString(),
            R"({"a":"x\u003Cy","b":[1,2.5,3000000000.0,true,null],"c":{"d":1.0}})");
  // This option gives up the ".0", so 1.0 is written as 1 and would be read back as an int.
  EXPECT_EQ(CefWriteJSON(value, JSON_WRITER_OMIT_DOUBLE_TYPE_PRESERVATION).ToString(),
            R"({"a":"x\u003Cy","b":[1,2.5,3000000000,true,null],"c":{"d":1}})");

  // The same text is refused here and accepted on the next line, so the option alone decides about
  // the trailing comma.
  EXPECT_FALSE(CefParseJSON("{\"a\":1,}", JSON_PARSER_RFC));
  EXPECT_TRUE(CefParseJSON("{\"a\":1,}", JSON_PARSER_ALLOW_TRAILING_COMMAS));
  EXPECT_FALSE(CefParseJSON("not json", JSON_PARSER_RFC));
  CefString error;
  EXPECT_FALSE(CefParseJSONAndReturnError("[1,", JSON_PARSER_RFC, error));
  EXPECT_FALSE(error.empty());
}

// Far deeper texts (a host command of 20,000 levels) are json_commands_e2e_test's: a stack overflow ends a
// process under Wine with exit status 0, which would read here as a pass.
TEST(CefJson, NestingStopsAtChromiumsLimit) {
  // Depth counts the brackets open at once: arrays(3) is "[[[]]]".
  const auto arrays = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  const auto objects = [](int depth) {
    std::string text;
    // Starts at 1 because the innermost "{}" is a level too: objects(3) wraps it twice.
    for (int i = 1; i < depth; ++i) text += "{\"a\":";
    return text + "{}" + std::string(depth - 1, '}');
  };
  struct Case {
    std::string text;
    bool parses;
  };
  for (const Case& c : std::vector<Case>{{arrays(199), true},
                                         {objects(199), true},
                                         {arrays(200), false},
                                         {objects(200), false},
                                         // Brackets inside strings are text.
                                         {"[\"" + std::string(500, '[') + "\"]", true},
                                         // Not even closed: the depth decides first.
                                         {std::string(200, '['), false}}) {
    // Names the case by its start and length, as many of the texts begin with the same forty
    // characters.
    SCOPED_TRACE(c.text.substr(0, 40) + " (" + std::to_string(c.text.size()) + " characters)");
    CefRefPtr<CefValue> value = CefParseJSON(c.text, JSON_PARSER_RFC);
    EXPECT_EQ(static_cast<bool>(value), c.parses);
    // The three ways into the parser must agree on the limit, with trailing commas allowed or not.
    EXPECT_EQ(static_cast<bool>(CefParseJSON(c.text.data(), c.text.size(), JSON_PARSER_ALLOW_TRAILING_COMMAS)),
              c.parses);
    CefString error;
    EXPECT_EQ(static_cast<bool>(CefParseJSONAndReturnError(c.text, JSON_PARSER_RFC, error)), c.parses);
    // The message is empty exactly when the text parses, so a refused depth must also be
    // explained.
    EXPECT_EQ(error.empty(), c.parses);
  }

  // The writer stops at the same level: a value built deeper than a text may be is not written.
  const auto nested = [](int depth) {
    // Built from the inside out. A list nobody else holds is taken over by SetList, so each step
    // wraps the previous list without copying the whole nest.
    CefRefPtr<CefListValue> inner = CefListValue::Create();
    for (int i = 1; i < depth; ++i) {
      CefRefPtr<CefListValue> outer = CefListValue::Create();
      outer->SetList(0, inner);
      inner = outer;
    }
    CefRefPtr<CefValue> value = CefValue::Create();
    value->SetList(inner);
    return value;
  };
  // An empty list prints as "[]", so 199 nested lists give the same text as arrays(199), and a
  // text that may be read may also be written.
  EXPECT_EQ(CefWriteJSON(nested(199), JSON_WRITER_DEFAULT).ToString(), arrays(199));
  EXPECT_TRUE(CefWriteJSON(nested(200), JSON_WRITER_DEFAULT).empty());
}

// Rows that must not parse give only the input and a null spec; their remaining pointers are null
// and must not be compared.
struct UrlCase {
  const char* input;
  const char* spec;  // nullptr: does not parse
  const char* host;
  const char* port;
  const char* path;
  const char* origin;
};

TEST(CefParseURL, CanonicalizesAsGurlDoes) {
  // In the first row the host is lowered, port 80 is dropped as http's default, and "/a/./b/../c"
  // shrinks to "/a/c". The second keeps its unusual port and loses the user and password in the
  // origin only.
  const UrlCase cases[] = {
      {"http://Example.COM:80/a/./b/../c?q=1#frag", "http://example.com/a/c?q=1#frag",
       "example.com", "", "/a/c", "http://example.com/"},
      {"https://user:pw@127.0.0.1:8443", "https://user:pw@127.0.0.1:8443/", "127.0.0.1",
       "8443", "/", "https://127.0.0.1:8443/"},
      {"  http://host/a b\t ", "http://host/a%20b", "host", "", "/a%20b", "http://host/"},
      {"about:blank", "about:blank", "", "", "blank", ""},
      {"http://exa mple/", nullptr},
      {"http://host:99999/", nullptr},
      {"http:///nohost", "http://nohost/", "nohost", "", "/", "http://nohost/"},
      {"no-scheme", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    CefURLParts parts;
    const bool parsed = CefParseURL(c.input, parts);
    ASSERT_EQ(parsed, c.spec != nullptr);
    // Must come before the comparisons, which would otherwise build strings from null pointers.
    if (!parsed)
      continue;
    EXPECT_EQ(CefString(&parts.spec).ToString(), c.spec);
    EXPECT_EQ(CefString(&parts.host).ToString(), c.host);
    EXPECT_EQ(CefString(&parts.port).ToString(), c.port);
    EXPECT_EQ(CefString(&parts.path).ToString(), c.path);
    EXPECT_EQ(CefString(&parts.origin).ToString(), c.origin);
  }
}

TEST(CefURIDecode, FollowsTheUnescapeRules) {
  // The normal rule decodes only harmless characters: "%41" becomes "A", while the space and the
  // slash stay escaped because decoding them could change how a URL is read.
  EXPECT_EQ(CefURIDecode("a%20b%2Fc%41", true, UU_NORMAL).ToString(), "a%20b%2FcA");
  // The rules are bits that can be combined; the cast is needed because the combination is an
  // integer.
  EXPECT_EQ(CefURIDecode("a%20b%2Fc", true,
                         static_cast<cef_uri_unescape_rule_t>(UU_SPACES | UU_PATH_SEPARATORS))
                .ToString(),
            "a b/c");
  // A plus turns into a space only where its own rule asks for it, separately from "%20".
  EXPECT_EQ(CefURIDecode("x%3Dy%26z+w", true,
                         static_cast<cef_uri_unescape_rule_t>(
                             UU_URL_SPECIAL_CHARS_EXCEPT_PATH_SEPARATORS |
                             UU_REPLACE_PLUS_WITH_SPACE))
                .ToString(),
            "x=y&z w");
  // The two escapes form one UTF-8 character and are decoded together.
  EXPECT_EQ(CefURIDecode("%C3%BC", true, UU_NORMAL).ToString(), "\xC3\xBC");
  EXPECT_EQ(CefURIDecode("%41", true, UU_NONE).ToString(), "%41");
}

TEST(CefVersionInfo, ReportsChromeMajor148) {
  // Entry 4 is Chrome's major version and entry 0 CEF's own; the two carry the same number.
  EXPECT_EQ(cef_version_info(4), 148);
  EXPECT_EQ(cef_version_info(0), 148);
}

TEST(CefTime, ConvertsDoubleToBaseTime) {
  cef_time_t time = {};
  // 86400 seconds are one whole day after the start of 1970, and the remaining half second becomes
  // 500 milliseconds: 2 January 1970.
  ASSERT_TRUE(cef_time_from_doublet(86400.5, &time));
  EXPECT_EQ(time.year, 1970);
  EXPECT_EQ(time.day_of_month, 2);
  EXPECT_EQ(time.millisecond, 500);
  cef_basetime_t base = {};
  ASSERT_TRUE(cef_time_to_basetime(&time, &base));
  // The base time counts microseconds from 1601, and 11644473600 seconds lie between that and
  // 1970. The 86400.5 seconds add 86400500000 microseconds.
  EXPECT_EQ(base.val, 11644473600LL * 1000000 + 86400500000LL);
}

}  // namespace
