// CEF running inside a test binary: the test's main thread is CEF's UI thread, and UI tasks run while a test
// pumps its messages.
#pragma once

#include <windows.h>

#include <chrono>
#include <functional>

#include "include/cef_app.h"
#include "include/cef_task.h"
#include "include/wrapper/cef_closure_task.h"

namespace handler_test {

inline bool StartCef() {
  CefMainArgs args(GetModuleHandleW(nullptr));
  CefSettings settings;
  settings.no_sandbox = true;
  return CefInitialize(args, settings, nullptr, nullptr);
}

// Runs the UI thread's messages (and so its CEF tasks) until |done| answers true; false after the timeout.
inline bool PumpUntil(const std::function<bool()>& done, int timeout_ms = 5000) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    CefDoMessageLoopWork();
    if (!done()) MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
  }
  return true;
}

// Runs the UI thread's messages for a while (to let stray tasks show up).
inline void PumpFor(int ms) {
  PumpUntil([] { return false; }, ms);
}

// Runs |work| on CEF thread |thread| and waits for it, pumping the UI thread meanwhile.
inline bool RunOn(CefThreadId thread, std::function<void()> work, int timeout_ms = 5000) {
  auto done = std::make_shared<std::atomic<bool>>(false);
  if (!CefPostTask(thread, base::BindOnce(
                               [](std::function<void()> w, std::shared_ptr<std::atomic<bool>> d) {
                                 w();
                                 d->store(true);
                               },
                               std::move(work), done))) {
    return false;
  }
  return PumpUntil([&] { return done->load(); }, timeout_ms);
}

}  // namespace handler_test
