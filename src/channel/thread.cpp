#include "channel/thread.h"

#include "foundation/trace.h"

NUV_TRACE_FILE("thread.cpp")

namespace {

constexpr uint32_t kUnknownExceptionExitCode = 0xFFFFFFFF;

}  // namespace

Thread::Thread() { InitializeCriticalSection(&lock_); }

Thread::~Thread() {
  Join();
  thread_handle_.Reset();
  started_.Reset();
  DeleteCriticalSection(&lock_);
}

bool Thread::Start() {
  EnterCriticalSection(&lock_);
  ResetEvent(started_.get());
  DWORD id = 0;
  HANDLE handle = CreateThread(nullptr, 0, &Thread::ThreadProc, this, 0, &id);
  if (!handle) {
    TRACE_ERROR("Thread::Start", GetLastError());
    LeaveCriticalSection(&lock_);
    return false;
  }
  thread_id_ = id;
  thread_handle_.Reset(handle);
  LeaveCriticalSection(&lock_);
  WaitForSingleObject(started_.get(), INFINITE);
  return true;
}

bool Thread::Stop(bool wait) { return wait ? Join() : true; }

bool Thread::Join() {
  HANDLE handle = thread_handle_.get();
  if (!thread_handle_.IsValid()) return false;
  if (thread_id_ == ::GetCurrentThreadId()) return false;
  return WaitForSingleObject(handle, INFINITE) == WAIT_OBJECT_0;
}

DWORD WINAPI Thread::ThreadProc(LPVOID param) {
  Thread* self = static_cast<Thread*>(param);
  // Start stores the id and handle under the lock after CreateThread returns; Join on this thread needs them.
  EnterCriticalSection(&self->lock_);
  LeaveCriticalSection(&self->lock_);
  uint32_t exit_code = 0;
  bool prepared = false;
  // Start waits for the started event, so it is set on every path, a throwing Prepare included.
  try {
    self->Prepare();
    prepared = true;
  } catch (unsigned long code) {
    exit_code = code;
  } catch (...) {
    exit_code = kUnknownExceptionExitCode;
  }
  SetEvent(self->started_.get());
  if (!prepared) {
    TRACE_ERROR("Thread::ThreadProc", exit_code);
    return exit_code;
  }
  try {
    exit_code = self->Execute();
  } catch (unsigned long code) {
    exit_code = code;
  } catch (...) {
    exit_code = kUnknownExceptionExitCode;
  }
  return exit_code;
}
