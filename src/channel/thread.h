// The base of the system's OS threads: start with a started handshake, a body whose result is the exit
// code, stop and join.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>

#include "channel/handle.h"

class Thread : public std::enable_shared_from_this<Thread> {
 public:
  Thread();
  // Joins first.
  virtual ~Thread();
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  // Returns once the new thread has run Prepare; false when no thread could be made.
  virtual bool Start();
  // Runs on the new thread before Start returns.
  virtual void Prepare() {}
  // The thread's body; its result is the thread's exit code.
  virtual uint32_t Execute() = 0;
  // The base only joins (when wait is true).
  virtual bool Stop(bool wait);

  // Waits for the thread's end. False without a thread, and on the thread itself (it would never end).
  bool Join();
  // INVALID_HANDLE_VALUE until started.
  HANDLE GetHandle() const { return thread_handle_.get(); }
  uint32_t GetThreadId() const { return thread_id_; }

 private:
  static DWORD WINAPI ThreadProc(LPVOID param);

  DWORD thread_id_ = 0;
  // Guards the thread's own bookkeeping (Start).
  CRITICAL_SECTION lock_;
  SimpleEvent started_;
  Handle thread_handle_;
};
