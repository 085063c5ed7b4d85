// The start-up fetch of the host's client-settings JSON, the one exchange with the host before CEF starts.
#pragma once

#include <memory>
#include <string>

class BrowserPipeClient;

// Serves the first instance's pipe with a temporary I/O thread until the host's client-settings PDU has
// come, for at most a little over a second; the JSON text, empty when nothing came (or without a pipe
// client). Main thread, before CEF starts; the pipe client has no target window meanwhile.
std::string get_json_client_settings(std::shared_ptr<BrowserPipeClient> pipe_client);
