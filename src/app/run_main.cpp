#include "app/run_main.h"

#include <cwchar>
#include <cwctype>
#include <exception>
#include <memory>
#include <string>

#include "app/cache_folders.h"
#include "app/nuv_browser_builder.h"
#include "app/nuv_browser_cef_app.h"
#include "app/run_once_manager.h"
#include "browser/screenshot_scheduler.h"
#include "channel/browser_pipe_client.h"
#include "foundation/lockdown_policy.h"
#include "foundation/process_exit.h"
#include "foundation/text_util.h"
#include "foundation/trace.h"
#include "renderer/nuv_browser_renderer_app.h"
#include "include/cef_command_line.h"

NUV_TRACE_FILE("run_main.cpp")

namespace {

constexpr wchar_t kDeleteCacheMode[] = L"deleteclientcache";
constexpr wchar_t kClientPrefix[] = L"NUVClientSideBrowser";
constexpr size_t kClientPrefixLength = 20;
constexpr DWORD kDeleteCacheDelayMs = 2000;
// How long a failed single-instance check waits for its status error to reach the host.
constexpr ULONGLONG kStatusErrorWriteMs = 1000;
constexpr uint32_t kStatusErrorCode = 0xFFFFFFFF;

std::wstring ProcessTypeSwitch() {
  CefRefPtr<CefCommandLine> command_line = CefCommandLine::CreateCommandLine();
  command_line->InitFromString(GetCommandLineW());
  return command_line->GetSwitchValue("type").ToWString();
}

bool IsDeleteCacheMode(int argc, wchar_t** argv) {
  if (argc < 2) return false;
  std::wstring mode = argv[1];
  for (wchar_t& c : mode) c = static_cast<wchar_t>(std::towlower(c));
  return mode == kDeleteCacheMode && argc >= 3;
}

int RunDeleteCacheMode(const std::wstring& folder) {
  TRACE_FLOW("RunMain", L"deleting cache folder", folder);
  Sleep(kDeleteCacheDelayMs);
  try {
    DeleteCacheFolder(folder);
  } catch (const std::exception& e) {
    TRACE_ERROR("RunMain", e.what());
  } catch (...) {
    TRACE_ERROR("RunMain");
  }
  return 0;
}

// Tells the host that this start could neither serve nor hand over. No I/O thread serves the connection,
// so the write steps run here until the PDU is out (or the time is up), before the connection goes.
void ReportFailedSingleInstanceCheck(const std::string& host_pipe_name) {
  uint16_t browser_id = 0;
  try {
    browser_id = GetBrowserIDFromPipeName(host_pipe_name);
  } catch (const std::exception& e) {
    TRACE_ERROR("RunMain", "no browser id in the host pipe name", e.what());
  }
  std::shared_ptr<BrowserPipeClient> client = BrowserPipeClient::Create(nullptr, host_pipe_name);
  if (!client) {
    TRACE_ERROR("RunMain", "host pipe not connected", host_pipe_name);
    return;
  }
  client->SendMessage_BrowserStatusErrorC2H(browser_id, 0, kStatusErrorCode);
  std::shared_ptr<PipeClient> connection = client->GetPipeClient();
  const ULONGLONG deadline = GetTickCount64() + kStatusErrorWriteMs;
  while (connection && connection->IsConnected() && connection->GetQueuedMessageCount() > 0) {
    const ULONGLONG now = GetTickCount64();
    if (now >= deadline) {
      TRACE_ERROR("RunMain", "status error not written in time");
      break;
    }
    WaitForSingleObject(connection->GetWriteEvent(), static_cast<DWORD>(deadline - now));
    uint32_t status = kPipeStatusOk;
    if (!connection->PollWrite(&status) || status == kPipeStatusDisconnected) break;
  }
}

// What the browser process's run leaves for the end steps.
struct BrowserRun {
  std::wstring cache_folder;
  // The folder every deletion of the run stays below.
  std::wstring profile_folder;
  uint32_t exit_code = 0;
};

// Steps of the browser process from the settings fetch to the shutdown.
void RunBrowserProcess(int argc, wchar_t** argv, void* sandbox_info, const CefMainArgs& main_args,
                       HINSTANCE instance, const std::string& host_pipe_name, NUVBrowserRunOnceManager& run_once,
                       BrowserRun& run) {
  std::shared_ptr<BrowserPipeClient> pipe_client(BrowserPipeClient::Create(nullptr, host_pipe_name));

  std::string json_settings = get_json_client_settings(pipe_client);
  LockdownPolicy* policy = LockdownPolicy::GetInstance();
  policy->SetJsonSettings(json_settings);

  CefSettings settings;
  SetLocaleFromUserDefault(settings);
  settings.remote_debugging_port = static_cast<int>(policy->GetRemoteDevConsolePort());

  if (argc < 3) {
    TRACE_FLOW("RunMain", "no session user");
  } else if (policy->ShouldStoreCefCacheInMemory()) {
    TRACE_FLOW("RunMain", "cache kept in memory");
  } else if (!IsPlainPathComponent(argv[2])) {
    // The name would lead the cache folder, and the clean-ups, out of the session user's own folder.
    TRACE_ERROR("RunMain", L"session user is no plain folder name, cache kept in memory", argv[2]);
    TRACE_KMO_FAILURE(L"session user refused as a cache folder name");
  } else {
    const std::wstring session_user = argv[2];
    policy->SetSessionUser(session_user);
    std::wstring profile_folder;
    if (GetSOLFilePath(profile_folder)) {
      run.profile_folder = profile_folder;
      run.cache_folder = profile_folder + L"\\" + session_user;
      CefString(&settings.cache_path) = run.cache_folder;
      settings.persist_session_cookies = 1;
    }
  }
  DeleteSessionsFolder(run.cache_folder, run.profile_folder);
  DeleteCacheIfChromeVersionIsNewer(run.cache_folder, run.profile_folder);
  set_cef_user_agent_string(settings);

  CefRefPtr<NuvBrowserCefApp> app = CNuvBrowserBuilder::BuildStage1(instance, run.cache_folder);
  if (!CefInitialize(main_args, settings, app, sandbox_info)) {
    // Without CEF's context there is no loop to run and nothing to shut down.
    TRACE_KMO_FAILURE(L"CefInitialize failed");
    TRACE_ERROR("RunMain", "CefInitialize failed");
    run.exit_code = 1;
    return;
  }
  run_once.StartCefAppServer(app);
  app->InitiateLaunch(pipe_client);
  CefRunMessageLoop();
  // No hand-over may be taken once the loop that would launch it has ended.
  run_once.StopNewBrowserListeningThread();

  // The screenshot worker ends here, on both roads out: left to the scheduler's static destructor it
  // would be joined at process exit, under the loader lock.
  nuv_browser_cef_tools::ScreenshotScheduler::Instance().Shutdown();

  if (std::optional<uint32_t> status = PendingRunStatusCode()) {
    TRACE_KMO_FAILURE(L"run ended by status code", *status);
    TRACE_ERROR("RunMain", *status);
    run.exit_code = *status;
    return;  // the objects go as after a normal loop, but CEF is not shut down
  }
  app = nullptr;
  CefShutdown();
}

}  // namespace

bool IsLaunchedByClient(int argc, wchar_t** argv) {
  return argc >= 2 && std::wcsncmp(argv[1], kClientPrefix, kClientPrefixLength) == 0;
}

CefRefPtr<CefApp> CreateSubProcessApp() {
  // GPU and utility processes run without an application object.
  if (ProcessTypeSwitch() == L"renderer") return new NuvBrowserRendererApp();
  return nullptr;
}

void SetLocaleFromUserDefault(CefSettings& settings) {
  wchar_t locale[LOCALE_NAME_MAX_LENGTH] = {};
  if (GetUserDefaultLocaleName(locale, LOCALE_NAME_MAX_LENGTH) > 0) {
    CefString(&settings.locale) = locale;
    CefString(&settings.accept_language_list) = locale;
  }
}

int RunMain(int argc, wchar_t** argv, void* sandbox_info) {
  TraceRegister();
  TRACE_FLOW("RunMain", argc);

  const bool launched_by_client = IsLaunchedByClient(argc, argv);
  BrowserRun run;
  try {
    if (IsDeleteCacheMode(argc, argv)) return RunDeleteCacheMode(argv[2]);

    HINSTANCE instance = GetModuleHandleW(nullptr);
    if (!instance) return 0;

    const std::string host_pipe_name = argc >= 2 ? MakePipeName(WStringToUtf8(argv[1])) : std::string();

    // Destroyed before the end steps, after the browser process's other objects.
    NUVBrowserRunOnceManager run_once(std::make_unique<WindowsNamedPipeApi>());
    if (launched_by_client) {
      TRACE_FLOW("RunMain", "client start", argv[1]);
      const std::wstring session_user = argc >= 3 ? argv[2] : L"";
      if (!run_once.Initialize(argv[1], session_user)) {
        ReportFailedSingleInstanceCheck(host_pipe_name);
        return 0;
      }
      if (!run_once.OwnsPipe()) {
        TRACE_FLOW("RunMain", "handed over to the serving process");
        return 0;
      }
    } else {
      // Only the trace reads the process type here: it is worked out only when the trace is on.
      TRACE_FLOW("RunMain", "process type", ProcessTypeSwitch());
    }
    if (host_pipe_name.empty()) return 0;

    CefMainArgs main_args(instance);
    const int sub_process_code = CefExecuteProcess(main_args, CreateSubProcessApp(), sandbox_info);
    if (sub_process_code >= 0) return sub_process_code;

    RunBrowserProcess(argc, argv, sandbox_info, main_args, instance, host_pipe_name, run_once, run);
  } catch (const std::exception& e) {
    TRACE_ERROR("RunMain", e.what());
    TraceUnregister();
    return 1;
  } catch (...) {
    TRACE_ERROR("RunMain", "unknown exception");
    TraceUnregister();
    return 1;
  }

  TRACE_FLOW("RunMain", "end", run.exit_code);
  if (launched_by_client && !run.cache_folder.empty()) {
    LockdownPolicy* policy = LockdownPolicy::GetInstance();
    if (policy->ShouldDeleteCacheData() || policy->ShouldStoreCefCacheInMemory()) {
      LaunchDeleteClientCacheProcess(run.cache_folder, run.profile_folder);
    }
  }
  TraceUnregister();
  return static_cast<int>(run.exit_code);
}
