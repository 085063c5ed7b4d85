// A later start of the client, as the running browser process sees it: the host pipe name handed over
// on the session user's single-instance pipe.
#pragma once

#include <string>

namespace hostsim {

// Writes `pipe_name` (without "\\.\pipe\") to "\\.\pipe\NUVBrowserCef_<user>" and reads the echo; true
// when the whole name came back. Waits a few seconds for the pipe to be free.
bool HandOverLaunch(const std::wstring& user, const std::string& pipe_name);

}  // namespace hostsim
