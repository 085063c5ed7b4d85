// The two ways the system ends a process from deep inside its work.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>

// "End the process with code N": ExitProcess, unless a test has put its own handler in place
// (a replaced handler returns, and the caller goes on as after a failed step).
using ProcessExitHandler = void (*)(UINT code);
void SetProcessExitHandler(ProcessExitHandler handler);  // nullptr restores ExitProcess
void EndProcessWithCode(UINT code);

// A status code that must end the browser process's run through the main routine: it is stored
// process-wide and CEF's message loop is quit, so no exception has to cross CEF. The main routine
// takes it after the loop. The first code raised wins.
void RaiseRunStatusCode(uint32_t code);
std::optional<uint32_t> PendingRunStatusCode();
void ClearRunStatusCode();
