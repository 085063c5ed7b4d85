/*
 * Owns the process-wide state behind CefInitialize and CefShutdown: the command line, the UI task
 * runner, the named CEF threads, the network threads, the open browsers, the renderer host and the
 * cookie and preference stores. Initialize builds one heap object and publishes it through
 * g_engine; Shutdown unpublishes, stops and deletes it. The static entry points read g_engine
 * under g_engine_lock and act as if CEF were not running when it is null. The maps and shared
 * pointers inside the object have their own lock, mutex_. That lock is not recursive, so methods
 * that take it must not be called while it is held.
 */
#include "libcef/engine.h"

#include <cstdlib>
#include <shared_mutex>
#include <string>
#include <vector>

#include "include/wrapper/cef_closure_task.h"
#include "libcef/browser_impl.h"
#include "libcef/cookie_manager_impl.h"
#include "libcef/record.h"
#include "libcef/renderer_host.h"
#include "libcef/renderer_process.h"
#include "libcef/request_context_impl.h"
#include "libcef/string_util.h"
#include "libcef/url.h"

namespace cef_standin {
namespace {

std::wstring Text(const cef_string_t& field) {
  return CefString(&field).ToWString();
}

// The switches CEF's main delegate derives from the settings before the
// application sees the command line (ChromeMainDelegateCef::BasicStartupComplete).
void AddSettingsSwitches(const CefSettings& settings, CefCommandLineImpl* line) {
  // A subprocess path forces no-sandbox even when the settings leave the sandbox on, so the switch
  // is appended only after both sources have been looked at.
  bool no_sandbox = settings.no_sandbox != 0;
  if (settings.browser_subprocess_path.length > 0) {
    line->AppendSwitchWithValue("browser-subprocess-path",
                                Text(settings.browser_subprocess_path));
    no_sandbox = true;  // Not supported with a separate executable on Windows.
  }
  if (no_sandbox)
    line->AppendSwitch("no-sandbox");
  // A full user agent wins over a product: with both set, only the user-agent switch is written.
  if (settings.user_agent.length > 0) {
    line->AppendSwitchWithValue("user-agent", Text(settings.user_agent));
  } else if (settings.user_agent_product.length > 0) {
    line->AppendSwitchWithValue("user-agent-product",
                                Text(settings.user_agent_product));
  }
  // The locale setting is written even if the command line already has a lang switch, while
  // log-file, log-severity and log-items below give way to a switch that is already there. Without
  // either source the language is en-US.
  if (settings.locale.length > 0)
    line->AppendSwitchWithValue("lang", Text(settings.locale));
  else if (!line->HasSwitch("lang"))
    line->AppendSwitchWithValue("lang", "en-US");
  if (!line->HasSwitch("log-file") && settings.log_file.length > 0)
    line->AppendSwitchWithValue("log-file", Text(settings.log_file));
  if (!line->HasSwitch("log-severity")) {
    const char* severity = nullptr;
    switch (settings.log_severity) {
      case LOGSEVERITY_VERBOSE: severity = "verbose"; break;
      case LOGSEVERITY_INFO: severity = "info"; break;
      case LOGSEVERITY_WARNING: severity = "warning"; break;
      case LOGSEVERITY_ERROR: severity = "error"; break;
      case LOGSEVERITY_FATAL: severity = "fatal"; break;
      case LOGSEVERITY_DISABLE: severity = "disable"; break;
      // Other values, the default severity among them, leave the pointer null, and no switch is
      // written.
      default: break;
    }
    if (severity)
      line->AppendSwitchWithValue("log-severity", severity);
  }
  if (!line->HasSwitch("log-items") && settings.log_items != LOG_ITEMS_DEFAULT) {
    std::string items;
    if (settings.log_items == LOG_ITEMS_NONE) {
      items = "none";
    } else {
      const std::pair<int, const char*> kItems[] = {
          {LOG_ITEMS_FLAG_PROCESS_ID, "pid"},
          {LOG_ITEMS_FLAG_THREAD_ID, "tid"},
          {LOG_ITEMS_FLAG_TIME_STAMP, "timestamp"},
          {LOG_ITEMS_FLAG_TICK_COUNT, "tickcount"}};
      // Names are joined with commas in table order. Process id and tick count together give
      // "pid,tickcount": the first name finds the string empty and gets no comma, the second does.
      for (const auto& [flag, name] : kItems) {
        if (settings.log_items & flag)
          items += (items.empty() ? "" : ",") + std::string(name);
      }
    }
    // Empty when the value is not the default or none but has none of the four flags set; then no
    // switch is written.
    if (!items.empty())
      line->AppendSwitchWithValue("log-items", items);
  }
  if (settings.javascript_flags.length > 0)
    line->AppendSwitchWithValue("js-flags", Text(settings.javascript_flags));
  if (settings.resources_dir_path.length > 0)
    line->AppendSwitchWithValue("resources-dir-path",
                                Text(settings.resources_dir_path));
  if (settings.locales_dir_path.length > 0)
    line->AppendSwitchWithValue("locales-dir-path",
                                Text(settings.locales_dir_path));
  // Ports outside 1024 to 65535, such as 0 or 80, produce no switch, without an error.
  if (settings.remote_debugging_port >= 1024 &&
      settings.remote_debugging_port <= 65535) {
    line->AppendSwitchWithValue("remote-debugging-port",
                                std::to_string(settings.remote_debugging_port));
  }
  if (settings.uncaught_exception_stack_size > 0) {
    line->AppendSwitchWithValue(
        "uncaught-exception-stack-size",
        std::to_string(settings.uncaught_exception_stack_size));
  }
}

// The test action for a process that a test cannot reach in-process:
// CEF_STANDIN_FAIL_BEFORE_BROWSE="<net error> <URL>", e.g. "-300 http://x/".
void ReadFailureBeforeBrowse(Engine* engine) {
  wchar_t buffer[4096];
  // Returns 0 for an unset or empty variable. For a value that does not fit it returns the needed
  // size, terminator included, so 4096 or more means the buffer holds no usable text.
  const DWORD length = GetEnvironmentVariableW(
      L"CEF_STANDIN_FAIL_BEFORE_BROWSE", buffer, 4096);
  if (length == 0 || length >= 4096)
    return;
  const std::string value = Utf16ToUtf8(WideToUtf16(buffer));
  const size_t space = value.find(' ');
  if (space == std::string::npos)
    return;
  const int error = std::atoi(value.substr(0, space).c_str());
  const std::string url = FixupNavigationUrl(value.substr(space + 1));
  // atoi gives 0 for text that is no number, so this test drops malformed errors along with zero
  // and positive ones.
  if (error < 0 && !url.empty())
    engine->SetFailureBeforeBrowse(url, static_cast<cef_errorcode_t>(error));
}

// Guards |g_engine|: shared for posting and thread checks from any thread,
// exclusive while the engine comes and goes.
std::shared_mutex g_engine_lock;
// Null before Initialize publishes the engine and again once Shutdown withdraws it. Shutdown
// deletes the object this points to.
Engine* g_engine = nullptr;

class SchemeRegistrar : public CefSchemeRegistrar {
 public:
  // Accepts any non-empty name, a repeated one included; the options are recorded but do not
  // affect the result.
  bool AddCustomScheme(const CefString& scheme_name, int options) override {
    RecordCall("CefSchemeRegistrar::AddCustomScheme",
               {{"scheme_name", scheme_name.ToString()}, {"options", options}});
    return !scheme_name.empty();
  }
};

class PreferenceRegistrar : public CefPreferenceRegistrar {
 public:
  // The result depends only on there being a name and a default value.
  bool AddPreference(const CefString& name,
                     CefRefPtr<CefValue> default_value) override {
    return !name.empty() && default_value;
  }
};

nlohmann::json CommandLineToJson(CefCommandLineImpl& command_line) {
  nlohmann::json switches = nlohmann::json::object();
  for (const auto& [name, value] : command_line.switches())
    switches[Utf16ToUtf8(WideToUtf16(name))] = Utf16ToUtf8(WideToUtf16(value));
  nlohmann::json arguments = nlohmann::json::array();
  for (const auto& argument : command_line.arguments())
    arguments.push_back(Utf16ToUtf8(WideToUtf16(argument)));
  return {{"program", command_line.GetProgram().ToString()},
          {"switches", switches},
          {"arguments", arguments}};
}

// Calls from noexcept frames, as CEF's C boundary would.
void CallOnBeforeCommandLineProcessing(CefApp* app, const CefString& type,
                                       CefRefPtr<CefCommandLine> line) noexcept {
  // An exception that escapes the application's override ends the process at this noexcept frame
  // instead of unwinding through Initialize. The same holds for the wrappers below.
  app->OnBeforeCommandLineProcessing(type, line);
}
void CallOnRegisterCustomSchemes(CefApp* app) noexcept {
  // Lives on the stack, so the application may use the registrar only during the callback.
  SchemeRegistrar registrar;
  app->OnRegisterCustomSchemes(&registrar);
}
void CallOnRegisterCustomPreferences(CefBrowserProcessHandler* handler) noexcept {
  PreferenceRegistrar registrar;
  handler->OnRegisterCustomPreferences(CEF_PREFERENCES_TYPE_GLOBAL, &registrar);
}
void CallOnContextInitialized(CefBrowserProcessHandler* handler) noexcept {
  handler->OnContextInitialized();
}
CefRefPtr<CefBrowserProcessHandler> GetBrowserProcessHandler(
    CefApp* app) noexcept {
  return app ? app->GetBrowserProcessHandler() : nullptr;
}

}  // namespace

// Size of the pool that PostNetworkTask shares tasks out over. A fetch blocks its thread, so at
// most this many run at once and further ones wait in a queue.
constexpr size_t kNetworkThreads = 4;
// How long CefShutdown waits for a network thread still in a fetch.
constexpr DWORD kNetworkStopWaitMs = 1000;

Engine::Engine(const CefSettings& settings, CefRefPtr<CefApp> app)
    : settings_(settings),
      app_(std::move(app)) {
  // Runs in the constructor body, when the members it changes through SetFailureBeforeBrowse,
  // mutex_ and the map, already exist.
  ReadFailureBeforeBrowse(this);
}

Engine::~Engine() = default;

// static
bool Engine::Initialize(const CefSettings& settings, CefRefPtr<CefApp> app) {
  {
    // A second call while an engine is live returns false and records nothing. The lock is
    // released at the end of this block, because the application callbacks further down may take
    // it themselves.
    std::shared_lock<std::shared_mutex> lock(g_engine_lock);
    if (g_engine)
      return false;
  }
  RecordCall("CefInitialize", {{"settings", SettingsToJson(settings)}});

  auto* engine = new Engine(settings, app);
  // CEF's main delegate builds the process command line and shows it to the
  // application before any CEF thread exists (so CefPostTask fails there).
  engine->command_line_ = CefCommandLineImpl::FromString(GetCommandLineW());
  if (settings.command_line_args_disabled) {
    // Only the program is kept.
    const CefString program = engine->command_line_->GetProgram();
    engine->command_line_->Reset();
    engine->command_line_->SetProgram(program);
  }
  // Comes after the reset, so switches from the settings survive command_line_args_disabled, and
  // before the application's callback, so the application can see and change them.
  AddSettingsSwitches(settings, engine->command_line_.get());
  if (app) {
    CallOnBeforeCommandLineProcessing(app.get(), CefString(),
                                      engine->command_line_);
  }
  // The application may edit the line only during the callback above. From here on
  // GlobalCommandLine hands out this same object.
  engine->command_line_->SetReadOnly(true);
  // Recorded after the callback, so the record shows the line with the application's changes.
  RecordCall("CefApp::OnBeforeCommandLineProcessing",
             {{"process_type", ""},
              {"command_line", CommandLineToJson(*engine->command_line_)}});

  // The runner and the threads must exist before g_engine is set: Post and ThreadIdOf use ui_
  // without a null check.
  engine->ui_ = std::make_unique<UiTaskRunner>();
  engine->StartThreads();
  // Live from here: the application's callbacks below run on the UI thread
  // and may post tasks.
  {
    std::unique_lock<std::shared_mutex> lock(g_engine_lock);
    g_engine = engine;
  }

  // The exclusive lock is already released here. Holding it during these callbacks would deadlock
  // an application that calls CefPostTask, which takes the same lock.
  if (app)
    CallOnRegisterCustomSchemes(app.get());

  if (CefRefPtr<CefBrowserProcessHandler> handler =
          GetBrowserProcessHandler(app.get())) {
    CallOnRegisterCustomPreferences(handler.get());
    CallOnContextInitialized(handler.get());
  }
  return true;
}

// static
void Engine::Shutdown() {
  // The order matters: browsers close and pending tasks run while g_engine is still set, so their
  // code can still post and pass thread checks. Only then is the engine unpublished and its
  // threads stopped.
  RecordCall("CefShutdown");
  Engine* engine = Get();
  if (!engine)
    return;
  // Still inside the context: OnBeforeClose of browsers left open runs as
  // on any close.
  engine->CloseBrowsers();
  // Chromium runs what is still pending on the UI and IO threads before it
  // stops them (posted releases run their destructors).
  engine->RunPendingTasks();
  // The renderer process ends once its channel is closed.
  std::shared_ptr<RendererHost> renderer;
  {
    std::lock_guard<std::mutex> lock(engine->mutex_);
    // Swapped out under the lock but released after it, so the host's destructor, if this was the
    // last reference, does not run with mutex_ held.
    renderer.swap(engine->renderer_);
  }
  renderer.reset();
  {
    // The exclusive lock waits for posts already in progress; later ones find null and return
    // false. It is released before StopThreads, so a task that is still running can take the
    // shared lock and finish instead of blocking the stop.
    std::unique_lock<std::shared_mutex> lock(g_engine_lock);
    g_engine = nullptr;
  }
  engine->StopThreads();
  delete engine;
}

// static
bool Engine::PostTask(CefThreadId thread, CefRefPtr<CefTask> task,
                      int64_t delay_ms) {
  if (!task)
    return false;
  // Renderer tasks bypass g_engine, so they do not depend on an engine being live in this process.
  if (thread == TID_RENDERER)
    return PostRendererTask(std::move(task), delay_ms);
  // Held through Post, so the engine cannot be unpublished and deleted halfway.
  std::shared_lock<std::shared_mutex> lock(g_engine_lock);
  return g_engine && g_engine->Post(thread, std::move(task), delay_ms);
}

// static
bool Engine::CurrentlyOn(CefThreadId thread) {
  if (thread == TID_RENDERER)
    return CurrentlyOnRenderer();
  std::shared_lock<std::shared_mutex> lock(g_engine_lock);
  if (!g_engine)
    return false;
  const DWORD id = g_engine->ThreadIdOf(thread);
  // An id of 0 means that the thread does not exist here.
  return id != 0 && id == GetCurrentThreadId();
}

// static
CefThreadId Engine::CurrentThread() {
  if (CurrentlyOnRenderer())
    return TID_RENDERER;
  std::shared_lock<std::shared_mutex> lock(g_engine_lock);
  if (g_engine) {
    const DWORD self = GetCurrentThreadId();
    // Threads that do not exist report 0, which is no thread's id and so never matches. Network
    // threads are not in this table: on them the result is TID_NUM_VALUES, which stands for no CEF
    // thread.
    for (int i = 0; i < TID_NUM_VALUES; ++i) {
      if (g_engine->ThreadIdOf(static_cast<CefThreadId>(i)) == self)
        return static_cast<CefThreadId>(i);
    }
  }
  return TID_NUM_VALUES;
}

// static
UiTaskRunner* Engine::UiRunner() {
  // Null without an engine or off the UI thread, which makes the three message loop calls below do
  // nothing there. The lock ends with this call, so it is not held while the loop runs tasks that
  // may post.
  std::shared_lock<std::shared_mutex> lock(g_engine_lock);
  return g_engine && GetCurrentThreadId() == g_engine->ui_->thread_id()
             ? g_engine->ui_.get()
             : nullptr;
}

// static
void Engine::RunMessageLoop() {
  if (UiTaskRunner* ui = UiRunner())
    ui->Run();
}

// static
void Engine::DoMessageLoopWork() {
  if (UiTaskRunner* ui = UiRunner())
    ui->DoWork();
}

// static
void Engine::QuitMessageLoop() {
  if (UiTaskRunner* ui = UiRunner())
    ui->Quit();
}

// static
CefRefPtr<CefCommandLine> Engine::GlobalCommandLine() {
  {
    std::shared_lock<std::shared_mutex> lock(g_engine_lock);
    if (g_engine)
      return g_engine->command_line_;
  }
  // Reached before the engine is published, which includes the application's
  // OnBeforeCommandLineProcessing, and after shutdown. Each such call parses the process command
  // line afresh, without the switches added from the settings.
  CefRefPtr<CefCommandLineImpl> line =
      CefCommandLineImpl::FromString(GetCommandLineW());
  line->SetReadOnly(true);
  return line;
}

// static
Engine* Engine::Get() {
  // The lock covers only the read of the pointer. The caller must not use the result beyond
  // Shutdown, which deletes the object.
  std::shared_lock<std::shared_mutex> lock(g_engine_lock);
  return g_engine;
}

bool Engine::Post(CefThreadId thread, CefRefPtr<CefTask> task,
                  int64_t delay_ms) {
  if (thread == TID_UI)
    return ui_->Post(std::move(task), delay_ms);
  // The range check comes first because the value is used as an index. A thread id in range that
  // StartThreads did not fill is refused as well.
  if (thread < 0 || thread >= TID_NUM_VALUES || !threads_[thread])
    return false;
  return threads_[thread]->Post(std::move(task), delay_ms);
}

DWORD Engine::ThreadIdOf(CefThreadId thread) const {
  if (thread == TID_UI)
    return ui_->thread_id();
  if (thread < 0 || thread >= TID_NUM_VALUES || !threads_[thread])
    return 0;
  return threads_[thread]->thread_id();
}

void Engine::AddBrowser(CefRefPtr<BrowserImpl> browser) {
  std::lock_guard<std::mutex> lock(mutex_);
  browsers_[browser->GetIdentifier()] = browser;
}

void Engine::RemoveBrowser(int id) {
  // Declared before the guard and so destroyed after it: a browser whose last reference goes here
  // runs its destructor with mutex_ free.
  CefRefPtr<BrowserImpl> removed;  // Released outside the lock.
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = browsers_.find(id);
  if (it != browsers_.end()) {
    removed = it->second;
    browsers_.erase(it);
  }
}

CefRefPtr<BrowserImpl> Engine::FindBrowser(int id) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = browsers_.find(id);
  return it == browsers_.end() ? nullptr : it->second;
}

std::vector<CefRefPtr<BrowserImpl>> Engine::Browsers() {
  // Returns a copy holding references, so callers can walk it without the lock while browsers are
  // added or removed.
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<CefRefPtr<BrowserImpl>> browsers;
  for (auto& [id, browser] : browsers_)
    browsers.push_back(browser);
  return browsers;
}

RendererHost* Engine::renderer() {
  // The first call launches the renderer, outside mutex_. The flag is set whatever the outcome, so
  // a launch that gave null is not tried again and later calls return null too.
  if (!renderer_launched_) {
    renderer_launched_ = true;
    std::shared_ptr<RendererHost> host = RendererHost::Launch(settings_, app_);
    std::lock_guard<std::mutex> lock(mutex_);
    renderer_ = host;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  return renderer_.get();
}

std::shared_ptr<RendererHost> Engine::launched_renderer() {
  // Does not launch anything: null until renderer() has done so, and again after Shutdown took the
  // host. The shared pointer keeps the host alive for the caller.
  std::lock_guard<std::mutex> lock(mutex_);
  return renderer_;
}

CefRefPtr<CefRequestContext> Engine::global_request_context() {
  const std::string cache_path = CefString(&settings_.cache_path).ToString();
  // Both stores are fetched before the lock below, since for a non-empty path these calls take
  // mutex_ themselves.
  CefRefPtr<CefCookieManagerImpl> store = CookieStoreFor(cache_path);
  std::shared_ptr<PreferenceStore> preferences = PreferenceStoreFor(cache_path);
  std::lock_guard<std::mutex> lock(mutex_);
  if (!global_context_) {
    CefRequestContextSettings settings;
    // Assigning through the CefString wrapper writes into the settings structure's own field.
    CefString(&settings.cache_path) = cache_path;
    global_context_ =
        new CefRequestContextImpl(settings, nullptr, true, store, preferences);
  }
  return global_context_;
}

void Engine::PostNetworkTask(base::OnceClosure task) {
  // Round robin: with four threads, counter value 5 picks thread 1. The choice ignores how busy a
  // thread is, and tasks posted in a row go to different threads, so they may finish in any order.
  const size_t index = next_network_thread_++ % network_threads_.size();
  network_threads_[index]->Post(CefCreateClosureTask(std::move(task)), 0);
}

CefRefPtr<CefCookieManagerImpl> Engine::CookieStoreFor(
    const std::string& cache_path) {
  // An empty path means nothing is shared: every call returns a new store. Equal non-empty paths
  // get the same one.
  if (cache_path.empty())
    return new CefCookieManagerImpl();
  std::lock_guard<std::mutex> lock(mutex_);
  // A reference to the map's slot, so the assignment below also fills the map.
  CefRefPtr<CefCookieManagerImpl>& store = cookie_stores_[cache_path];
  if (!store)
    store = new CefCookieManagerImpl();
  return store;
}

std::shared_ptr<PreferenceStore> Engine::PreferenceStoreFor(
    const std::string& cache_path) {
  // The same rule as for cookies: private for an empty path, shared between equal ones.
  if (cache_path.empty())
    return std::make_shared<PreferenceStore>();
  std::lock_guard<std::mutex> lock(mutex_);
  std::shared_ptr<PreferenceStore>& store = preference_stores_[cache_path];
  if (!store)
    store = std::make_shared<PreferenceStore>();
  return store;
}

std::string Engine::user_agent() const {
  // A custom user agent replaces the whole string, a product only the part between "(KHTML, like
  // Gecko)" and "Safari".
  const std::string custom = CefString(&settings_.user_agent).ToString();
  if (!custom.empty())
    return custom;
  std::string product = CefString(&settings_.user_agent_product).ToString();
  if (product.empty())
    product = "Chrome/148.0.0.0";
  return "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 "
         "(KHTML, like Gecko) " + product + " Safari/537.36";
}

Engine::DevToolsBehaviour Engine::DevToolsBehaviourFor(const std::string& method) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = devtools_behaviours_.find(method);
  // Returns a copy, so later changes do not reach the caller. Unknown methods get the default
  // behaviour and no map entry.
  return it != devtools_behaviours_.end() ? it->second : DevToolsBehaviour();
}

void Engine::SetDevToolsBehaviour(
    const std::string& method,
    const std::function<void(DevToolsBehaviour&)>& change) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Creates a default entry on first use and edits it in place. The change function runs with
  // mutex_ held, so it must not call engine methods that lock it.
  change(devtools_behaviours_[method]);
}

cef_errorcode_t Engine::FailureBeforeBrowseFor(const std::string& url) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The URL must equal the registered string exactly; there is no prefix or pattern matching.
  auto it = failures_before_browse_.find(url);
  return it == failures_before_browse_.end() ? ERR_NONE : it->second;
}

void Engine::SetFailureBeforeBrowse(const std::string& url,
                                    cef_errorcode_t error) {
  std::lock_guard<std::mutex> lock(mutex_);
  // ERR_NONE removes the entry, so a listed URL always has a real error.
  if (error == ERR_NONE)
    failures_before_browse_.erase(url);
  else
    failures_before_browse_[url] = error;
}

void Engine::CloseBrowsers() {
  // CEF expects every browser closed before CefShutdown; what is left is
  // destroyed here, which runs the usual OnBeforeClose.
  for (auto& browser : Browsers()) {
    HWND window = browser->GetWindowHandle();
    // Skips browsers whose window is already gone or was never made.
    if (IsWindow(window))
      DestroyWindow(window);
  }
  std::lock_guard<std::mutex> lock(mutex_);
  browsers_.clear();
  global_context_ = nullptr;
}

void Engine::StartThreads() {
  for (CefThreadId id : {TID_FILE_BACKGROUND, TID_FILE_USER_VISIBLE,
                         TID_FILE_USER_BLOCKING, TID_PROCESS_LAUNCHER, TID_IO}) {
    // The UI and renderer entries stay empty: the UI thread has its own runner in ui_, and
    // renderer calls are routed elsewhere.
    threads_[id] = std::make_unique<TaskThread>();
  }
  for (size_t i = 0; i < kNetworkThreads; ++i)
    network_threads_.push_back(std::make_unique<TaskThread>());
}

void Engine::RunPendingTasks() {
  // Tasks may post more; a bounded number of rounds ends a task that keeps
  // posting itself.
  constexpr int kRounds = 16;
  for (int round = 0; round < kRounds; ++round) {
    // UI tasks run first, so an IO task they post can run in the same round, while a UI task
    // posted from IO waits for the next one.
    bool ran = ui_->RunPending();
    if (threads_[TID_IO])
      ran = threads_[TID_IO]->Flush() || ran;
    if (!ran)
      break;
  }
}

void Engine::StopThreads() {
  // Chromium's network stack is asynchronous: its shutdown never waits for a
  // server. Here a fetch blocks its network thread, and closing its WinHTTP
  // handles (which the close of its browser did) does not end a blocked call
  // under Wine as it does on Windows: a thread still in such a call is left to
  // end by itself, with its object, when the server answers or times out.
  for (auto& thread : network_threads_) {
    // The waits follow one another, so four blocked threads can hold up shutdown for about 4 x
    // 1000 ms.
    if (!thread->StopWithin(kNetworkStopWaitMs))
      (void)thread.release();
  }
  network_threads_.clear();
  // Two passes: every thread is stopped before the first object is destroyed, so a last task on
  // one thread does not find another's object gone.
  for (auto& thread : threads_) {
    if (thread)
      thread->Stop();
  }
  for (auto& thread : threads_)
    thread.reset();
  ui_.reset();
  // Drops the engine's reference to the application only after the task threads have stopped and
  // the UI runner is gone.
  app_ = nullptr;
}

}  // namespace cef_standin

// static
CefRefPtr<CefCommandLine> CefCommandLine::GetGlobalCommandLine() {
  // Works without an engine too, through the fallback in GlobalCommandLine.
  return cef_standin::Engine::GlobalCommandLine();
}
