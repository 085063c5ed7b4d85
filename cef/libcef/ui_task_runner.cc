/*
 * Runs posted tasks on the UI thread by way of a hidden window's messages. Post queues a task from
 * any thread and wakes the window; the wake or the delay timer then leads to RunDueTasks, through
 * Dispatch when Run or DoWork fetched the message and through WindowProc when another loop did.
 * work_depth_ counts the work items in progress, and WindowProc uses it to hold tasks back in
 * nested loops until EndWork wakes the window again. The runner must be created on the thread that
 * pumps it, since a window's messages go to its creating thread.
 */
#include "libcef/ui_task_runner.h"

namespace cef_standin {
namespace {

constexpr wchar_t kWindowClass[] = L"CefStandinUiTaskWindow";
constexpr UINT kRunTasksMessage = WM_APP + 1;
// Wakes CefRunMessageLoop's GetMessage after a quit.
constexpr UINT kWakeMessage = WM_APP + 2;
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
    // Cleared first, so messages sent during DestroyWindow find no runner.
    SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
    DestroyWindow(window_);
  }
  queue_.TakeAll();
}

bool UiTaskRunner::Post(CefRefPtr<CefTask> task, int64_t delay_ms) {
  queue_.Push(std::move(task), delay_ms);
  Wake();
  return true;
}

void UiTaskRunner::Wake() {
  // Many posts share one message: only the call that turns the flag from false to true sends it.
  if (!wake_pending_.exchange(true))
    PostMessageW(window_, kRunTasksMessage, 0, 0);
}

void UiTaskRunner::Run() {
  ++running_;
  MSG msg;
  while (!quit_) {
    const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got == 0 || got == -1)
      break;  // WM_QUIT
    Dispatch(msg);
  }
  // Reset on the way out, so a quit ends only the innermost Run and the next one starts fresh.
  quit_ = false;
  quit_pending_ = false;
  --running_;
}

void UiTaskRunner::DoWork() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      // Left for the loop it was meant for.
      PostQuitMessage(static_cast<int>(msg.wParam));
      // Going on would fetch the re-posted quit again and never end.
      return;
    }
    Dispatch(msg);
  }
}

void UiTaskRunner::Quit() {
  if (running_ == 0)
    return;
  if (keep_alives_ > 0) {
    quit_pending_ = true;
    return;
  }
  quit_ = true;
  PostMessageW(window_, kWakeMessage, 0, 0);
}

void UiTaskRunner::AddKeepAlive() {
  ++keep_alives_;
}

void UiTaskRunner::ReleaseKeepAlive() {
  if (keep_alives_ > 0)
    --keep_alives_;
  // With two keep-alives held, Quit only sets quit_pending_; the second release brings the count
  // to 0 and repeats the Quit.
  if (keep_alives_ == 0 && quit_pending_) {
    quit_pending_ = false;
    Quit();
  }
}

bool UiTaskRunner::RunPending() {
  DWORD wait_ms = INFINITE;
  auto due = queue_.TakeDue(&wait_ms);
  for (auto& task : due) {
    RunTask(task.get());
    task = nullptr;
  }
  return !due.empty();
}

// The window's own messages skip WindowProc and its work_depth_ check, so a Run started inside a
// task still runs tasks.
void UiTaskRunner::Dispatch(MSG& msg) {
  if (msg.hwnd == window_ &&
      (msg.message == kRunTasksMessage || msg.message == WM_TIMER)) {
    RunDueTasks();
    return;
  }
  BeginWork();
  TranslateMessage(&msg);
  DispatchMessageW(&msg);
  EndWork();
}

void UiTaskRunner::EndWork() {
  if (--work_depth_ == 0 && deferred_) {
    deferred_ = false;
    Wake();
  }
}

void UiTaskRunner::RunDueTasks() {
  // Cleared before the queue is read, so a task pushed after TakeDue posts a new message. Cleared
  // afterwards, that wake could be lost.
  wake_pending_ = false;
  DWORD wait_ms = INFINITE;
  auto due = queue_.TakeDue(&wait_ms);
  // The timer is set before running, so later tasks still fall due.
  // Each timer call is a round trip to the window server: only touch it when it changes.
  if (wait_ms == INFINITE) {
    if (timer_set_)
      KillTimer(window_, kDelayTimer);
    timer_set_ = false;
  } else {
    SetTimer(window_, kDelayTimer, wait_ms > 0 ? wait_ms : 1, nullptr);
    timer_set_ = true;
  }
  // Each task counts as a work item, so a modal loop it opens defers newly due tasks. Its
  // reference is dropped before the next task runs.
  for (auto& task : due) {
    BeginWork();
    RunTask(task.get());
    task = nullptr;
    EndWork();
  }
}

UiTaskRunner::AllowNestedTasks::AllowNestedTasks(UiTaskRunner* runner)
    : runner_(runner) {
  if (runner_)
    ++runner_->nested_allowed_;
}

UiTaskRunner::AllowNestedTasks::~AllowNestedTasks() {
  if (runner_)
    --runner_->nested_allowed_;
}

LRESULT CALLBACK UiTaskRunner::WindowProc(HWND hwnd, UINT message,
                                          WPARAM wparam, LPARAM lparam) {
  auto* self =
      reinterpret_cast<UiTaskRunner*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  switch (message) {
    case kRunTasksMessage:
    case WM_TIMER:
      if (!self)
        return 0;
      if (self->work_depth_ > 0 && self->nested_allowed_ == 0) {
        // A native loop nested in one of CEF's work items: the tasks wait.
        self->wake_pending_ = false;
        // wake_pending_ has to be false by now, or the Wake in EndWork would post nothing and the
        // tasks would stall.
        self->deferred_ = true;
        return 0;
      }
      self->RunDueTasks();
      return 0;
    case kWakeMessage:
      return 0;
    default:
      return DefWindowProcW(hwnd, message, wparam, lparam);
  }
}

}  // namespace cef_standin
