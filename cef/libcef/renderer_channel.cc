/*
 * Carries JSON messages between processes over a pair of pipes. CreateChannelPipes makes the
 * pipes, and a RendererChannel owns one read end and one write end. Each message travels as a
 * 4-byte size and then that many bytes of text: Send writes them, and Read, on the thread begun by
 * Start, takes them apart until the pipe ends or fails, then calls on_closed.
 */
#include "libcef/renderer_channel.h"

#include <cstdint>
#include <vector>

namespace cef_standin {
namespace {

// Large enough that a sender rarely waits for the reader.
constexpr DWORD kPipeBufferSize = 1 << 20;

// One read may return only part of the data, so it repeats until |size| bytes are in; false when
// the pipe ends first.
bool ReadAll(HANDLE pipe, void* data, DWORD size) {
  auto* bytes = static_cast<uint8_t*>(data);
  while (size > 0) {
    DWORD read = 0;
    if (!ReadFile(pipe, bytes, size, &read, nullptr) || read == 0)
      return false;
    bytes += read;
    size -= read;
  }
  return true;
}

bool WriteAll(HANDLE pipe, const void* data, DWORD size) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  while (size > 0) {
    DWORD written = 0;
    if (!WriteFile(pipe, bytes, size, &written, nullptr) || written == 0)
      return false;
    bytes += written;
    size -= written;
  }
  return true;
}

}  // namespace

RendererChannel::RendererChannel(HANDLE read, HANDLE write)
    : read_(read), write_(write) {}

RendererChannel::~RendererChannel() {
  CloseWrite();
  CloseHandle(read_);
}

void RendererChannel::Start(OnMessage on_message, OnClosed on_closed) {
  // The thread's reference keeps the channel, and so read_, alive until Read returns.
  // shared_from_this requires that a shared_ptr already owns the channel.
  std::thread([self = shared_from_this(), on_message = std::move(on_message),
               on_closed = std::move(on_closed)] {
    self->Read(on_message, on_closed);
  }).detach();
}

bool RendererChannel::Send(const nlohmann::json& message) {
  const std::string text =
      message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  const uint32_t size = static_cast<uint32_t>(text.size());
  // Covers both writes, so another thread's message can't get between a size and its text.
  std::lock_guard<std::mutex> lock(write_mutex_);
  if (!write_)
    return false;
  return WriteAll(write_, &size, sizeof(size)) &&
         WriteAll(write_, text.data(), size);
}

// The null handle makes later Sends return false and lets the destructor call this again.
void RendererChannel::CloseWrite() {
  std::lock_guard<std::mutex> lock(write_mutex_);
  if (write_) {
    CloseHandle(write_);
    write_ = nullptr;
  }
}

void RendererChannel::Read(OnMessage on_message, OnClosed on_closed) {
  for (;;) {
    uint32_t size = 0;
    if (!ReadAll(read_, &size, sizeof(size)))
      break;
    std::string text(size, '\0');
    if (size > 0 && !ReadAll(read_, text.data(), size))
      break;
    // With exceptions off, bad text yields a discarded value, which is no object. It is skipped,
    // and the next size is still found because the whole text was read.
    nlohmann::json message = nlohmann::json::parse(text, nullptr, false);
    if (message.is_object())
      on_message(std::move(message));
  }
  on_closed();
}

bool CreateChannelPipes(ChannelPipes* pipes) {
  SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
  HANDLE to_child_read = nullptr, to_child_write = nullptr;
  HANDLE from_child_read = nullptr, from_child_write = nullptr;
  if (!CreatePipe(&to_child_read, &to_child_write, &inherit, kPipeBufferSize))
    return false;
  if (!CreatePipe(&from_child_read, &from_child_write, &inherit,
                  kPipeBufferSize)) {
    CloseHandle(to_child_read);
    CloseHandle(to_child_write);
    return false;
  }
  // Only the child's ends are inherited.
  SetHandleInformation(to_child_write, HANDLE_FLAG_INHERIT, 0);
  // If the child inherited to_child_write, its copy would hold that pipe open after CloseWrite,
  // and its read would never end.
  SetHandleInformation(from_child_read, HANDLE_FLAG_INHERIT, 0);
  // Filled in only when both pipes exist; the caller then holds all four handles.
  pipes->here_read = from_child_read;
  pipes->here_write = to_child_write;
  pipes->child_read = to_child_read;
  pipes->child_write = from_child_write;
  return true;
}

}  // namespace cef_standin
