// The I/O thread of one browser instance: it waits on its pipe connection's read and write events and its
// own stop event, and runs one read or write step of the connection each time one is signalled. When its
// run ends with an error it hands the failure to the instance window on CEF's UI thread.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <memory>

#include "channel/handle.h"
#include "channel/thread.h"
#include "include/base/cef_ref_counted.h"

class BrowserPipeClient;
class CBrowserThread;
class NuvBrowserCefWindow;

// Deletes the object on CEF's UI thread (at once when released there, else through a task); before CEF's
// context exists no task can run, and the object is deleted at once on the releasing thread.
struct CBrowserThreadDeleteTraits {
  static void Destruct(const CBrowserThread* thread);
};

class CBrowserThread : public Thread, public base::RefCountedThreadSafe<CBrowserThread, CBrowserThreadDeleteTraits> {
 public:
  // Exit codes of the run besides 0 (stopped), the wait's last error and a raised status code.
  static constexpr uint32_t kExitNoConnection = 0x80004003;  // E_POINTER
  static constexpr uint32_t kExitNoStopEvent = ERROR_INVALID_HANDLE;
  static constexpr uint32_t kExitReadFault = ERROR_READ_FAULT;
  static constexpr uint32_t kExitWriteFault = ERROR_WRITE_FAULT;

  // Reference count 0: the caller takes the first reference. The thread is not started.
  static CBrowserThread* Create(std::shared_ptr<BrowserPipeClient> client);

  // Keeps a reference to the instance window (releasing the one held before). UI thread.
  void SetWindow(NuvBrowserCefWindow* window);
  // The instance window is being destroyed: nothing more is posted to it. UI thread.
  void OnWindowDestroy();
  // Whether a stop was asked for.
  bool IsStopRequested() const { return stop_requested_.load(); }

  // Thread methods:
  // Sets the stop flag, then the stop event; with wait, joins (not on the thread itself).
  bool Stop(bool wait) override;
  void Prepare() override;
  uint32_t Execute() override;

 private:
  friend struct CBrowserThreadDeleteTraits;

  explicit CBrowserThread(std::shared_ptr<BrowserPipeClient> client);
  ~CBrowserThread() override;

  // One step each; false ends the loop with *exit_code set.
  bool OnRead(uint32_t* exit_code);
  bool OnWrite(uint32_t* exit_code);
  void HandExitToWindow(uint32_t exit_code);
  void ReleaseWindow();

  std::shared_ptr<BrowserPipeClient> client_;
  SimpleEvent stop_event_;
  std::atomic<bool> stop_requested_{false};
  // A status code raised inside a step. Only accessed on the I/O thread.
  uint32_t caught_code_ = 0;
  // Counted through the window's side (pipe_worker_window.h); set on the UI thread, dropped by the I/O
  // thread at the end of its run.
  std::atomic<NuvBrowserCefWindow*> window_{nullptr};
};
