// The stand-in's own channel between the browser process and a renderer
// process (Chromium's is Mojo): two anonymous pipes, one each way, carrying
// frames of a u32 byte count and a JSON object. The renderer gets its ends
// by inheritance, their handle values in its command line.
#ifndef CEF_LIBCEF_RENDERER_CHANNEL_H_
#define CEF_LIBCEF_RENDERER_CHANNEL_H_

#include <windows.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

namespace cef_standin {

// The renderer's switch with "<read handle>,<write handle>".
inline constexpr char kChannelSwitch[] = "cef-standin-channel";

class RendererChannel : public std::enable_shared_from_this<RendererChannel> {
 public:
  using OnMessage = std::function<void(nlohmann::json message)>;
  using OnClosed = std::function<void()>;

  // Takes ownership of both handles.
  RendererChannel(HANDLE read, HANDLE write);
  ~RendererChannel();

  // Reads on a detached thread of its own, which holds the channel until the
  // peer closes its write end; |on_message| and then |on_closed| run there.
  void Start(OnMessage on_message, OnClosed on_closed);
  // Any thread. False once the peer is gone or the channel closed.
  bool Send(const nlohmann::json& message);
  // Any thread: the peer's reader ends.
  void CloseWrite();

 private:
  void Read(OnMessage on_message, OnClosed on_closed);

  const HANDLE read_;
  std::mutex write_mutex_;
  HANDLE write_;  // Guarded by |write_mutex_|.
};

// Both ends of a channel: |here| for this process, and the two handles, made
// inheritable, for the child.
struct ChannelPipes {
  HANDLE here_read = nullptr;
  HANDLE here_write = nullptr;
  HANDLE child_read = nullptr;
  HANDLE child_write = nullptr;
};
bool CreateChannelPipes(ChannelPipes* pipes);

}  // namespace cef_standin

#endif  // CEF_LIBCEF_RENDERER_CHANNEL_H_
