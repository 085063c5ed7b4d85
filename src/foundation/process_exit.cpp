/*
 * Ends the process through a replaceable handler, or records a status code and quits the CEF
 * message loop so that the code can be collected once the loop returns.
 */
#include "foundation/process_exit.h"

#include <atomic>

#include "include/cef_app.h"

namespace {
std::atomic<ProcessExitHandler> g_exit_handler{nullptr};
std::atomic<bool> g_status_raised{false};
std::atomic<uint32_t> g_status_code{0};
}  // namespace

void SetProcessExitHandler(ProcessExitHandler handler) { g_exit_handler = handler; }

void EndProcessWithCode(UINT code) {
  if (ProcessExitHandler handler = g_exit_handler.load()) {
    handler(code);
    return;
  }
  ExitProcess(code);
}

void RaiseRunStatusCode(uint32_t code) {
  bool expected = false;
  // Just the caller that flips the flag stores its code: raising 5 and then 7 leaves 5 until
  // ClearRunStatusCode.
  if (g_status_raised.compare_exchange_strong(expected, true)) g_status_code = code;
  CefQuitMessageLoop();
}

std::optional<uint32_t> PendingRunStatusCode() {
  if (!g_status_raised.load()) return std::nullopt;
  return g_status_code.load();
}

void ClearRunStatusCode() { g_status_raised = false; }
