#include "libcef/ui_task_runner.h"

namespace cef_standin {
namespace {

constexpr wchar_t kWindowClass[] = L"CefStandinUiTaskWindow";
constexpr UINT kRunTasksMessage = WM_APP + 1;
constexpr UINT kQuitMessage = WM_APP + 2;
constexpr UINT_PTR kDelayTimer = 1;

}  // namespace

UiTaskRunner::UiTaskRunner() : thread_id_(GetCurrentThreadId()) {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW wc = {};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = &UiTaskRunner::WindowProc;
  wc.hInstance = instance;
  wc.lpszClassName = kWindowClass;
  RegisterClassExW(&wc);  // Fails harmlessly when already registered.
  // Message-only: works without a display, and never shows.
  window_ = CreateWindowExW(0, kWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE,
                            nullptr, instance, nullptr);
  SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

UiTaskRunner::~UiTaskRunner() {
  if (window_) {
    SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
    DestroyWindow(window_);
  }
  queue_.TakeAll();
}

bool UiTaskRunner::Post(CefRefPtr<CefTask> task, int64_t delay_ms) {
  queue_.Push(std::move(task), delay_ms);
  if (!wake_pending_.exchange(true))
    PostMessageW(window_, kRunTasksMessage, 0, 0);
  return true;
}

void UiTaskRunner::Quit() {
  if (GetCurrentThreadId() == thread_id_)
    PostQuitMessage(0);
  else
    PostMessageW(window_, kQuitMessage, 0, 0);
}

void UiTaskRunner::RunDueTasks() {
  wake_pending_ = false;
  DWORD wait_ms = INFINITE;
  auto due = queue_.TakeDue(&wait_ms);
  // The timer is set before running, so a nested loop inside a task still
  // sees later tasks fall due.
  // Each timer call is a round trip to the window server: only touch it when it changes.
  if (wait_ms == INFINITE) {
    if (timer_set_)
      KillTimer(window_, kDelayTimer);
    timer_set_ = false;
  } else {
    SetTimer(window_, kDelayTimer, wait_ms > 0 ? wait_ms : 1, nullptr);
    timer_set_ = true;
  }
  for (auto& task : due) {
    RunTask(task.get());
    task = nullptr;
  }
}

LRESULT CALLBACK UiTaskRunner::WindowProc(HWND hwnd, UINT message,
                                          WPARAM wparam, LPARAM lparam) {
  auto* self =
      reinterpret_cast<UiTaskRunner*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  switch (message) {
    case kRunTasksMessage:
    case WM_TIMER:
      if (self)
        self->RunDueTasks();
      return 0;
    case kQuitMessage:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(hwnd, message, wparam, lparam);
  }
}

}  // namespace cef_standin
