// The browser process's side of its renderer process (Chromium's
// RenderProcessHost). The stand-in runs every browser of the browser process
// in one renderer process: it is launched with the first browser, after
// OnBeforeChildProcessLaunch, and ends when CefShutdown closes its channel.
// With Chromium's --single-process on the command line the renderer runs
// instead on a thread of the browser process (content's
// RenderProcessHost::run_renderer_in_process, InProcessRendererThread), no
// child process is launched and OnBeforeChildProcessLaunch is not called;
// CEF's renderer code then asks the application given to CefInitialize for
// its render-process handler (CefAppManager::GetApplication in
// libcef/renderer/).
#ifndef CEF_LIBCEF_RENDERER_HOST_H_
#define CEF_LIBCEF_RENDERER_HOST_H_

#include <windows.h>

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "include/cef_app.h"
#include "include/cef_process_message.h"
#include "include/cef_values.h"
#include "libcef/renderer_channel.h"

namespace cef_standin {

class RendererHost : public std::enable_shared_from_this<RendererHost> {
 public:
  // UI thread: the command line goes to the application's
  // OnBeforeChildProcessLaunch, the process starts on the launcher thread.
  static std::shared_ptr<RendererHost> Launch(const CefSettings& settings,
                                              CefRefPtr<CefApp> app);
  // Closes the channel, which ends the renderer process.
  ~RendererHost();

  // UI thread: what the renderer learns of its browsers.
  void BrowserCreated(int browser_id, bool is_popup,
                      CefRefPtr<CefDictionaryValue> extra_info);
  // A new document |document_id| at |url|; the one before goes to the
  // back/forward cache with |keep_previous|, else it is released.
  void DocumentCommitted(int browser_id, const std::string& frame_id,
                         const std::string& url, int document_id,
                         bool keep_previous);
  // A document of the cache becomes current again, with its context.
  void DocumentRestored(int browser_id, const std::string& frame_id,
                        const std::string& url, int document_id,
                        bool keep_previous);
  // Cached documents that go.
  void DocumentsEvicted(int browser_id, const std::vector<int>& document_ids);
  void BrowserDestroyed(int browser_id);

  // Any thread: CefFrame::SendProcessMessage(PID_RENDERER).
  void SendProcessMessage(int browser_id, const std::string& frame_id,
                          CefRefPtr<CefProcessMessage> message);

  // Any thread but the UI thread: a page action of the test interface, done
  // on the renderer thread; its answer, or null after |timeout_ms| or when
  // the renderer is gone.
  nlohmann::json PageRequest(nlohmann::json request, DWORD timeout_ms);

 private:
  explicit RendererHost(std::shared_ptr<RendererChannel> channel);
  // A host reading this process's ends of |pipes|.
  static std::shared_ptr<RendererHost> Listen(const ChannelPipes& pipes);
  // --single-process: the renderer on a thread of this process.
  static std::shared_ptr<RendererHost> LaunchInProcess(
      const ChannelPipes& pipes, CefRefPtr<CefCommandLine> line,
      CefRefPtr<CefApp> app);

  // The renderer's "commit" or "restore" of a main frame's document.
  void SendDocument(const char* kind, int browser_id,
                    const std::string& frame_id, const std::string& url,
                    int document_id, bool keep_previous);
  void OnMessage(nlohmann::json message);  // Reader thread.
  void OnClosed();                         // Reader thread.

  const std::shared_ptr<RendererChannel> channel_;

  std::mutex mutex_;
  std::condition_variable answered_;
  int next_request_id_ = 1;                       // Guarded by |mutex_|.
  std::map<int, nlohmann::json> answers_;         // Guarded by |mutex_|.
  bool closed_ = false;                           // Guarded by |mutex_|.
  // The renderer's thread with --single-process; joined by the destructor.
  std::thread in_process_renderer_;
};

// Process messages as the channel carries them: the arguments as a JSON list.
nlohmann::json ProcessMessageToJson(CefRefPtr<CefProcessMessage> message);
CefRefPtr<CefProcessMessage> ProcessMessageFromJson(const nlohmann::json& json);

}  // namespace cef_standin

#endif  // CEF_LIBCEF_RENDERER_HOST_H_
