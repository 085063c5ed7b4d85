#include "app/client_settings_fetch.h"

#include <windows.h>

#include <atomic>
#include <chrono>
#include <exception>
#include <utility>

#include "channel/browser_pipe_client.h"
#include "channel/browser_thread.h"
#include "foundation/trace.h"

NUV_TRACE_FILE("client_settings_fetch.cpp")

namespace {

// A fixed setting of the system: how long the browser process waits for the host's settings.
constexpr int64_t kSettingsWaitMs = 1000;
constexpr DWORD kSettingsPollMs = 10;

}  // namespace

std::string get_json_client_settings(std::shared_ptr<BrowserPipeClient> pipe_client) {
  TRACE_FLOW("get_json_client_settings", "enter");
  if (!pipe_client) {
    TRACE_FLOW("get_json_client_settings", "no pipe client");
    return std::string();
  }

  std::string settings;
  // Written by the callback on the temporary thread after the text; the text is read here only once the
  // thread has ended.
  std::atomic<bool> arrived{false};

  scoped_refptr<CBrowserThread> thread(CBrowserThread::Create(pipe_client));
  if (!thread) {
    TRACE_ERROR("get_json_client_settings", "no I/O thread");
    return std::string();
  }
  CBrowserThread* raw_thread = thread.get();
  pipe_client->SetClientSettingsCallback([&settings, &arrived, raw_thread](uint16_t, const std::string& json) {
    // Runs inside the I/O thread's read step: nothing may escape it.
    if (arrived.load()) return;
    try {
      settings = json;
    } catch (const std::exception& e) {
      TRACE_ERROR("get_json_client_settings", e.what());
      settings.clear();
    }
    arrived.exchange(true);
    raw_thread->Stop(false);
  });

  if (!thread->Start()) {
    TRACE_ERROR("get_json_client_settings", "I/O thread not started");
  } else {
    const auto start = std::chrono::steady_clock::now();
    while (!arrived.load()) {
      const int64_t elapsed_ms =
          std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
      if (elapsed_ms > kSettingsWaitMs) {
        TRACE_FLOW("get_json_client_settings", "no settings in time", elapsed_ms);
        thread->Stop(false);
        break;
      }
      Sleep(kSettingsPollMs);
    }
  }

  // The callback refers to this frame: the thread must have ended before the callback goes and before the
  // text is handed back.
  thread->Stop(true);
  thread = nullptr;
  pipe_client->SetClientSettingsCallback(nullptr);
  TRACE_FLOW("get_json_client_settings", "exit", static_cast<uint32_t>(settings.size()));
  return settings;
}
