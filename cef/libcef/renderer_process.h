// A renderer process (CEF's libcef/renderer/): CefExecuteProcess with
// --type=renderer and the stand-in's channel runs the renderer thread
// (TID_RENDERER, the process's main thread) until the browser process closes
// the channel. The application's render-process handler gets
// OnWebKitInitialized, OnBrowserCreated with the browser's extra info,
// OnContextCreated/OnContextReleased for each document of a main frame (the
// context current during OnContextCreated, as V8's context scope makes it),
// OnBrowserDestroyed and OnProcessMessageReceived.
#ifndef CEF_LIBCEF_RENDERER_PROCESS_H_
#define CEF_LIBCEF_RENDERER_PROCESS_H_

#include "include/cef_app.h"
#include "include/cef_task.h"

namespace cef_standin {

// On the process's main thread; answers the process's exit code.
int RunRendererProcess(CefRefPtr<CefApp> app,
                       CefRefPtr<CefCommandLine> command_line);

// TID_RENDERER in a renderer process (false elsewhere). Any thread.
bool PostRendererTask(CefRefPtr<CefTask> task, int64_t delay_ms);
bool CurrentlyOnRenderer();

}  // namespace cef_standin

#endif  // CEF_LIBCEF_RENDERER_PROCESS_H_
