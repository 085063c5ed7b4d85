#include "app/nuv_browser_builder.h"

#include <exception>
#include <new>
#include <utility>

#include "browser/browser_ctrl.h"
#include "browser/nuv_browser_cef_handler.h"
#include "browser/nuv_browser_cef_window.h"
#include "channel/browser_pipe_client.h"
#include "channel/browser_thread.h"
#include "channel/pipe_connection.h"
#include "foundation/process_exit.h"
#include "foundation/trace.h"

NUV_TRACE_FILE("nuv_browser_builder.cpp")

namespace {

// The steps of stage 2 after the pipe client has been checked; empty after a failure, which has then
// been traced and has ended the process.
CefRefPtr<NuvBrowserCefWindow> BuildInstance(HINSTANCE instance, const std::shared_ptr<BrowserPipeClient>& pipe_client,
                                             const std::wstring& cache_path) {
  CefRefPtr<NuvBrowserCefWindow> window = new (std::nothrow) NuvBrowserCefWindow(instance);
  if (!window) {
    TRACE_ERROR("CNuvBrowserBuilder::BuildStage2", "no instance window");
    EndProcessWithCode(1);
    return nullptr;
  }
  window->Initialize();

  // The connect message waits in the UI thread's queue until this stage has finished.
  pipe_client->SetWindow(window->GetWindowHandle());
  std::shared_ptr<PipeClient> connection = pipe_client->GetPipeClient();
  if (connection && !connection->IsConnected()) {
    // The host went away during the start-up settings fetch, whose thread met the end while no window was
    // set, and an ended connection reports nothing more: the instance learns it as a pipe break.
    TRACE_ERROR("CNuvBrowserBuilder::BuildStage2", "host pipe ended before the instance was built");
    pipe_client->OnPipeDisconnected();
  } else {
    pipe_client->OnPipeConnected();
  }

  scoped_refptr<CBrowserThread> thread(CBrowserThread::Create(pipe_client));
  if (!thread) {
    TRACE_ERROR("CNuvBrowserBuilder::BuildStage2", "no I/O thread object");
    pipe_client->ClearWindow();
    EndProcessWithCode(1);
    return nullptr;
  }
  window->SetBrowserThread(thread);
  thread->SetWindow(window.get());

  CefRefPtr<CBrowserCtrl> control =
      new (std::nothrow) CBrowserCtrl(window->GetWindowHandle(), pipe_client, window.get(), cache_path);
  if (!control) {
    TRACE_ERROR("CNuvBrowserBuilder::BuildStage2", "no browser control");
    pipe_client->ClearWindow();
    EndProcessWithCode(1);
    return nullptr;
  }

  // Held by the control as a plain pointer until the control gives it to CEF with its browser.
  NuvBrowserCefHandler* handler = new (std::nothrow) NuvBrowserCefHandler(control.get(), cache_path);
  if (!handler) {
    TRACE_ERROR("CNuvBrowserBuilder::BuildStage2", "no CEF client handler");
    pipe_client->ClearWindow();
    EndProcessWithCode(1);
    return nullptr;
  }

  control->SetHandler(handler);
  control->Initialize();
  window->SetBrowserCtrl(control.get());
  TRACE_FLOW("CNuvBrowserBuilder::BuildStage2", "instance built", static_cast<const void*>(window->GetWindowHandle()));
  return window;
}

void TraceBrowserId(const BrowserPipeClient& pipe_client) {
  // The pipe name need not carry a browser id; the trace must not fail the launch.
  try {
    TRACE_FLOW("CNuvBrowserBuilder::BuildStage2", "browser id", GetBrowserIDFromPipeName(pipe_client.GetPipeName()));
  } catch (const std::exception& e) {
    TRACE_FLOW("CNuvBrowserBuilder::BuildStage2", "no browser id in the pipe name", e.what());
  }
}

}  // namespace

CefRefPtr<NuvBrowserCefApp> CNuvBrowserBuilder::BuildStage1(HINSTANCE instance, std::wstring cache_path) {
  TRACE_FLOW("CNuvBrowserBuilder::BuildStage1", "enter");
  CefRefPtr<NuvBrowserCefApp> app;
  try {
    app = new (std::nothrow) NuvBrowserCefApp(instance, cache_path);
  } catch (const std::exception& e) {
    TRACE_ERROR("CNuvBrowserBuilder::BuildStage1", e.what());
  }
  if (!app) TRACE_ERROR("CNuvBrowserBuilder::BuildStage1", "no application object");
  TRACE_FLOW("CNuvBrowserBuilder::BuildStage1", "exit");
  return app;
}

CefRefPtr<NuvBrowserCefWindow> CNuvBrowserBuilder::BuildStage2(HINSTANCE instance,
                                                               std::shared_ptr<BrowserPipeClient> pipe_client,
                                                               std::wstring cache_path) {
  TRACE_FLOW("CNuvBrowserBuilder::BuildStage2", "enter");
  if (pipe_client && TraceEnabled(TraceFlag::Flow, TraceLevel::Detail)) TraceBrowserId(*pipe_client);
  if (!pipe_client) {
    TRACE_ERROR("CNuvBrowserBuilder::BuildStage2", "launch request without a pipe client");
    EndProcessWithCode(1);
    return nullptr;
  }
  try {
    CefRefPtr<NuvBrowserCefWindow> window = BuildInstance(instance, pipe_client, cache_path);
    TRACE_FLOW("CNuvBrowserBuilder::BuildStage2", "exit");
    return window;
  } catch (const std::exception& e) {
    // A constructor's own allocation failed: as for any other failed creation.
    TRACE_ERROR("CNuvBrowserBuilder::BuildStage2", e.what());
    pipe_client->ClearWindow();
    EndProcessWithCode(1);
    return nullptr;
  }
}
