// The browser process's end of the host channel for one browser instance: it reads every host PDU on the
// instance's I/O thread and posts it to the instance window as one BrowserWindowMessage with its heap
// record, and it queues the client-to-host PDUs from any thread.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "channel/browser_pipe.h"

class BrowserPipeClient : public BrowserPipe {
 public:
  // Runs on the I/O thread with the browser id of the PDU and its JSON text.
  using ClientSettingsCallback = std::function<void(uint16_t browser_id, const std::string& json)>;

  // Posts the Kerberos flag message. (windows.h turns the member's name into PostMessageW, consistently.)
  class Message_Poster {
   public:
    virtual ~Message_Poster() = default;
    virtual BOOL PostMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  };

  // Connects to the host pipe with the pipe's default wait time; null when that fails. The initial
  // window is the target of posted messages (callers pass null and set it later).
  static std::shared_ptr<BrowserPipeClient> Create(HWND initial_window, const std::string& pipe_name);

  ~BrowserPipeClient() override;

  // BrowserPipe methods (I/O thread, inside the connection's lock):
  void OnPipeConnected() override;
  void OnPipeDisconnected() override;
  void OnPipeReadError() override;
  void OnPipeMessageRead(const uint8_t* data, size_t size) override;

  // Client-to-host senders, callable from any thread: each builds its whole PDU and queues it; none waits
  // for the host. True once queued; false without a connection or for a text that cannot be sent (traced).
  //
  // 0x8004. With success 0 (loading the host's URL failed) it waits up to about a second for the queue
  // to be written out and then raises the code as the run's status (RaiseRunStatusCode), which ends the
  // browser process with it.
  virtual bool SendMessage_BrowserStatusSetURLResponseC2H(uint16_t browser_id, uint8_t success, uint8_t flag,
                                                          uint32_t code);
  // 0x8001; the system sends flag 0 and code 0xFFFFFFFF.
  virtual bool SendMessage_BrowserStatusErrorC2H(uint16_t browser_id, uint8_t flag, uint32_t code);
  // Extended network error; the text is cut to 511 bytes at a UTF-8 character boundary.
  virtual bool SendMessage_CefNetError(uint16_t browser_id, int32_t error, const std::string& text);
  // 0x8007. A URL (UTF-8, null counts as empty) longer than a PDU can carry is refused.
  virtual bool SendMessage_BrowserNewWindowC2H(uint16_t browser_id, const char* url);
  // 0x800A: a window message for the host.
  virtual bool SendMessage_Type10C2H(uint16_t browser_id, uint32_t message, uint64_t wparam, uint64_t lparam);
  // Replaces the client-settings callback (an empty one removes it).
  virtual void SetClientSettingsCallback(ClientSettingsCallback callback);

  // 0x8002, status 0 created or -1 failed.
  bool SendMessage_CreateBrowserResponseC2H(uint16_t browser_id, int32_t status);
  // 0x8005. A URL longer than a PDU can carry is refused (the caller then cancels that navigation).
  bool SendMessage_BrowserNavigateC2H(uint16_t browser_id, const char* url);
  // 0x8006. A title longer than a PDU can carry is cut at a UTF-8 character boundary.
  bool SendMessage_BrowserTitleC2H(uint16_t browser_id, const char* title);
  // 0x8008. Refused when the host or a value does not fit its count, or the whole does not fit a PDU.
  bool SendMessage_AuthenticateHeaderValuesC2H(uint16_t browser_id, uint64_t request_id, const std::string& host,
                                               const std::vector<std::string>& values);
  // 0x8009; a text over 65529 bytes is refused.
  bool SendMessage_BrowserJSONMessageC2H(uint16_t browser_id, const std::string& json);
  // Extended client settings with {"deleteClientCache":true} or {"deleteClientCache":false}.
  bool SendMessageToQubBrowser(uint16_t browser_id, bool delete_client_cache);

  // The target window of posted messages (UI thread; read by the I/O thread).
  void SetWindow(HWND window);
  // Clears the target window and returns the old one.
  HWND ClearWindow();
  std::string GetPipeName() const { return pipe_name_; }
  // Keeps the I/O thread from starting further reads.
  void ResetReadEvent();

 protected:
  explicit BrowserPipeClient(HWND initial_window);
  // Replaces the poster of the Kerberos flag message (before the I/O thread runs).
  void SetMessagePoster(std::unique_ptr<Message_Poster> poster) { poster_ = std::move(poster); }

 private:
  enum class PostResult { Posted, NoWindow, Failed };

  // Payload checks before the steps.
  void OnPipeMessageNone(uint16_t browser_id, const uint8_t* payload, size_t size);
  void OnPipeMessageSetClip(uint16_t browser_id, const uint8_t* payload, size_t size);
  void OnPipeMessageJSONMessage(uint16_t browser_id, const uint8_t* payload, size_t size);
  void OnPipeMessageAuthorizationHeader(const uint8_t* payload, size_t size);

  // One step per host PDU.
  void BrowserCreate(uint16_t browser_id);
  void BrowserDestroy(uint16_t browser_id);
  void BrowserSetURL(uint16_t browser_id, const uint8_t* text, size_t size);
  void BrowserNavigateAck(uint16_t browser_id, bool allow);
  void BrowserDirectionalNav(uint16_t browser_id, int16_t direction);
  void BrowserSetParent(uint16_t browser_id, uint32_t parent);
  void BrowserSetRect(uint16_t browser_id, const RECT& rect);
  void BrowserSetVisible(uint16_t browser_id, bool visible);
  void BrowserSetClip(uint16_t browser_id, uint16_t count, const uint8_t* rects);
  void BrowserSetProxy(uint16_t browser_id, const uint8_t* text, size_t size);
  void BrowserJSONMessage(uint16_t browser_id, const uint8_t* text, size_t size);
  void BrowserFlag(uint16_t browser_id, UINT message, bool flag);
  void BrowserPair(uint16_t browser_id, UINT message, int32_t first, int32_t second);
  void BrowserMonitorLayout(uint16_t browser_id, const uint8_t* layout);
  void BrowserServerDelegatedNegotiateKerberos(uint16_t browser_id, bool flag);
  void BrowserClientSettingsJSON(uint16_t browser_id, const uint8_t* text, size_t size);

  // Posts the record to the target window; without one nothing is made or posted. A failed post frees
  // the record and gives the error (ERROR_OUTOFMEMORY when the record could not be made).
  template <typename Record, typename Fill>
  PostResult PostRecord(UINT message, Fill fill, DWORD* error, bool through_poster = false);
  PostResult PostPlain(UINT message, DWORD* error);
  void SendStatusError(uint16_t browser_id);

  // Written by atomic exchange on the UI thread, read on the I/O thread.
  std::atomic<HWND> window_;
  std::mutex settings_callback_lock_;
  ClientSettingsCallback settings_callback_;
  std::unique_ptr<Message_Poster> poster_;
  std::string pipe_name_;
};

// "\\.\pipe\" followed by the name.
std::string MakePipeName(const std::string& name);
// The browser id of a host pipe name "\\.\pipe\NUVClientSideBrowser_" + digits + one separator + id: the
// first 30 characters are skipped unread, then the digits and one character, and the rest is read as
// std::stoi does; its low 16 bits. Throws std::out_of_range (name shorter than 30 characters, value
// outside 32 bits) and std::invalid_argument (no digits).
uint16_t GetBrowserIDFromPipeName(const std::string& pipe_name);
