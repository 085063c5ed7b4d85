// The stand-in's engine: one object, alive from CefInitialize to CefShutdown,
// that owns CEF's threads (the UI thread is the caller of CefInitialize) and,
// later, the browsers.
#ifndef CEF_LIBCEF_ENGINE_H_
#define CEF_LIBCEF_ENGINE_H_

#include <windows.h>

#include <memory>

#include "include/cef_app.h"
#include "libcef/command_line_impl.h"
#include "libcef/task_thread.h"
#include "libcef/ui_task_runner.h"

namespace cef_standin {

class Engine {
 public:
  // UI thread (the caller becomes it). False if an engine exists already.
  static bool Initialize(const CefSettings& settings, CefRefPtr<CefApp> app);
  // UI thread. Stops the threads and destroys the engine.
  static void Shutdown();

  // Any thread. False outside the context (before Initialize, after Shutdown).
  static bool PostTask(CefThreadId thread, CefRefPtr<CefTask> task,
                       int64_t delay_ms);
  static bool CurrentlyOn(CefThreadId thread);
  // The CEF thread the caller is on, or TID_NUM_VALUES.
  static CefThreadId CurrentThread();
  static void QuitMessageLoop();

  // The process command line as CEF sees it (after OnBeforeCommandLineProcessing
  // once initialized).
  static CefRefPtr<CefCommandLine> GlobalCommandLine();

  // The live engine. Only CEF threads may hold on to it: they are stopped
  // before it is destroyed.
  static Engine* Get();

  const CefSettings& settings() const { return settings_; }
  CefRefPtr<CefApp> app() const { return app_; }

 private:
  Engine(const CefSettings& settings, CefRefPtr<CefApp> app);
  ~Engine();

  bool Post(CefThreadId thread, CefRefPtr<CefTask> task, int64_t delay_ms);
  DWORD ThreadIdOf(CefThreadId thread) const;
  void StartThreads();
  void StopThreads();

  const CefSettings settings_;
  CefRefPtr<CefApp> app_;
  CefRefPtr<CefCommandLineImpl> command_line_;
  std::unique_ptr<UiTaskRunner> ui_;
  std::unique_ptr<TaskThread> threads_[TID_NUM_VALUES];
};

}  // namespace cef_standin

#endif  // CEF_LIBCEF_ENGINE_H_
