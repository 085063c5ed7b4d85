// The library's entry and main routine: decides what this process is and drives it to its end.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "include/cef_app.h"

// The main routine; its result is the process exit code.
int RunMain(int argc, wchar_t** argv, void* sandbox_info);

// True for a start by the host's browser channel: a first argument beginning with "NUVClientSideBrowser".
bool IsLaunchedByClient(int argc, wchar_t** argv);

// The application object of a CEF sub-process (the renderer's; none for the others).
CefRefPtr<CefApp> CreateSubProcessApp();

// Sets the CEF settings' locale and accept-language list from the user's default locale.
void SetLocaleFromUserDefault(CefSettings& settings);
