// How the I/O thread holds the instance window and hands its failure over, without the window's header:
// these three functions are defined by the instance window's side (the browser area).
#pragma once

#include <cstdint>

class NuvBrowserCefWindow;

// The window's own reference counting (AddRef, Release); any thread.
void AddRefPipeWorkerWindow(NuvBrowserCefWindow* window);
void ReleasePipeWorkerWindow(NuvBrowserCefWindow* window);
// Runs on CEF's UI thread, in the task that a failed I/O thread posted (the task holds a reference to
// the window until it has run): calls NuvBrowserCefWindow::OnPipeWorkerExit. The exit code of the thread's
// run is for tracing.
void HandPipeWorkerExitToWindow(NuvBrowserCefWindow* window, uint32_t exit_code);
