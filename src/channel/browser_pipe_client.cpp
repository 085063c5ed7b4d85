/*
 * Receives the host's PDUs on the pipe's polling thread and passes them on to a browser window as
 * window messages. OnPipeMessageRead picks a handler by PDU type, the payload size is checked, and
 * a step method copies the values into a heap record that PostRecord posts; a posted record
 * belongs to the window procedure. The target window is an atomic that can be set or cleared at
 * any time, and without one the messages are dropped. Authorization answers and client settings
 * text do not travel in records: they go to the waiting requests and to a registered callback.
 */
#include "channel/browser_pipe_client.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <new>
#include <stdexcept>

#include "channel/browser_window_messages.h"
#include "channel/pdu.h"
#include "channel/pending_authorization_requests.h"
#include "foundation/process_exit.h"
#include "foundation/redact.h"
#include "foundation/text_util.h"
#include "foundation/trace.h"

NUV_TRACE_FILE("browser_pipe_client.cpp")

namespace {

constexpr uint8_t kStatusErrorFlag = 0;
// Each status error sent from here carries this same flag and code; the actual Windows error goes
// only to the trace.
constexpr uint32_t kStatusErrorCode = 0xFFFFFFFF;
constexpr uint32_t kUtf8CodePage = 65001;
// The length of "\\.\pipe\NUVClientSideBrowser_"; those characters are skipped unread.
constexpr size_t kHostPipePrefixLength = 30;

// A counted text's bytes up to the first NUL, as UTF-16.
std::wstring CStringToWide(const uint8_t* text, size_t size) {
  // The search is bounded by size because the text need not hold a NUL; without one all bytes are
  // converted. The five bytes "ab", NUL, "cd" give "ab".
  const char* chars = reinterpret_cast<const char*>(text);
  const void* nul = std::memchr(chars, '\0', size);
  const size_t length = nul ? static_cast<size_t>(static_cast<const char*>(nul) - chars) : size;
  return MultiByteToWString(std::string(chars, length), kUtf8CodePage);
}

// In a 64-bit process 0xFFFF1234 becomes 0xFFFFFFFFFFFF1234, while 0x00011234 keeps its value; a
// zero-extending cast would get the first one wrong.
HWND HandleFromHost(uint32_t value) {
  // Handles shared between 32-bit and 64-bit processes carry 32 significant bits, sign-extended.
  return reinterpret_cast<HWND>(static_cast<intptr_t>(static_cast<int32_t>(value)));
}

}  // namespace

// PostRecord comes through here only when through_poster is set; its other posts, and those of
// PostPlain, call PostMessageW directly.
BOOL BrowserPipeClient::Message_Poster::PostMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  // Qualified: windows.h makes this member PostMessageW too.
  return ::PostMessageW(window, message, wparam, lparam);
}

BrowserPipeClient::BrowserPipeClient(HWND initial_window)
    : window_(initial_window), poster_(std::make_unique<Message_Poster>()) {}

// The base destructor detaches too, but it runs only after this class's members are gone, which is
// too late for an event that reads window_ or pipe_name_.
BrowserPipeClient::~BrowserPipeClient() {
  // The connection may outlive this object; it must not call into a half-destroyed one.
  if (std::shared_ptr<PipeClient> client = GetPipeClient()) client->SetCallback(nullptr, nullptr);
}

std::shared_ptr<BrowserPipeClient> BrowserPipeClient::Create(HWND initial_window, const std::string& pipe_name) {
  TRACE_FLOW("BrowserPipeClient::Create", pipe_name);
  std::shared_ptr<BrowserPipeClient> client(new (std::nothrow) BrowserPipeClient(initial_window));
  if (!client) return nullptr;
  // Set before Connect, because the connection events trace the name and may arrive as soon as a
  // connection exists.
  client->pipe_name_ = pipe_name;
  if (!client->Connect(pipe_name, 0)) {
    TRACE_ERROR("BrowserPipeClient::Create", "cannot connect", pipe_name);
    return nullptr;
  }
  return client;
}

// Affects later posts only: each post loads the window once, so one already under way still goes
// to the previous window.
void BrowserPipeClient::SetWindow(HWND window) {
  TRACE_FLOW("BrowserPipeClient::SetWindow", static_cast<const void*>(window));
  window_.exchange(window);
}

// From here on new posts end as NoWindow, but a post that loaded the handle just before can still
// reach the returned window. The caller has to allow for that when it destroys the window.
HWND BrowserPipeClient::ClearWindow() {
  HWND old = window_.exchange(nullptr);
  TRACE_FLOW("BrowserPipeClient::ClearWindow", static_cast<const void*>(old));
  return old;
}

void BrowserPipeClient::ResetReadEvent() {
  if (std::shared_ptr<PipeClient> client = GetPipeClient()) client->ResetReadEvent();
}

// BrowserClientSettingsJSON calls a copy outside this lock, so the previous callback may still be
// running, or about to run, after this returns. What it uses must live long enough.
void BrowserPipeClient::SetClientSettingsCallback(ClientSettingsCallback callback) {
  std::lock_guard<std::mutex> lock(settings_callback_lock_);
  settings_callback_ = std::move(callback);
}

// Posting

template <typename Record, typename Fill>
BrowserPipeClient::PostResult BrowserPipeClient::PostRecord(UINT message, Fill fill, DWORD* error,
                                                            bool through_poster) {
  // A post to no window would land in the I/O thread's own queue.
  HWND window = window_.load();
  // Kept apart from Failed because the steps react only to Failed: a message that comes while no
  // window is set is dropped without a status error and without ending the process.
  if (!window) return PostResult::NoWindow;
  // Owns the record until the post succeeds, so that each other way out frees it.
  std::unique_ptr<Record> record;
  try {
    record = std::make_unique<Record>();
    // Filling copies texts and may run out of memory. Doing it inside the try turns that into a
    // failed post, which the step reports like any other.
    fill(*record);
  } catch (const std::bad_alloc&) {
    *error = ERROR_OUTOFMEMORY;
    return PostResult::Failed;
  }
  const LPARAM lparam = reinterpret_cast<LPARAM>(record.get());
  // Must come before the post: the window's thread can take the message before the post call has
  // even returned, and would then meet a record that is not registered yet.
  RegisterPostedBrowserRecord(record.get(), message, window);
  // A stale error must not count as a failed post.
  SetLastError(0);
  const BOOL posted = through_poster ? poster_->PostMessage(window, message, 0, lparam)
                                     : PostMessageW(window, message, 0, lparam);
  if (posted) {
    // The window's thread may already have freed the record, so nothing may read it from here on;
    // release only gives up the pointer.
    record.release();  // the window procedure owns it now
    return PostResult::Posted;
  }
  // Read before the withdrawal, since a later call could overwrite the thread's last error.
  const DWORD code = GetLastError();
  // Withdrawn while the record still exists; the unique_ptr frees it on return, and an entry left
  // behind would name freed memory.
  WithdrawPostedBrowserRecord(record.get());
  if (code == 0) return PostResult::Posted;  // refused without a reason: the record is freed, no failure
  *error = code;
  return PostResult::Failed;
}

// The same results as PostRecord for messages without data. The error is written only when Failed
// is returned, so callers read it only then.
BrowserPipeClient::PostResult BrowserPipeClient::PostPlain(UINT message, DWORD* error) {
  HWND window = window_.load();
  if (!window) return PostResult::NoWindow;
  SetLastError(0);
  if (PostMessageW(window, message, 0, 0)) return PostResult::Posted;
  const DWORD code = GetLastError();
  if (code == 0) return PostResult::Posted;
  *error = code;
  return PostResult::Failed;
}

void BrowserPipeClient::SendStatusError(uint16_t browser_id) {
  SendMessage_BrowserStatusErrorC2H(browser_id, kStatusErrorFlag, kStatusErrorCode);
}

// Pipe events

void BrowserPipeClient::OnPipeConnected() {
  TRACE_KMO_EVENT("BrowserPipeClient::OnPipeConnected", "pipe connected", pipe_name_);
  DWORD error = 0;
  if (PostPlain(WM_BROWSER_PIPE_CONNECT, &error) == PostResult::Failed) {
    TRACE_KMO_FAILURE("BrowserPipeClient::OnPipeConnected", "post failed", error);
    // The event concerns the pipe as a whole and brings no PDU to take a browser id from, so 0 is
    // sent.
    SendMessage_BrowserStatusErrorC2H(0, kStatusErrorFlag, kStatusErrorCode);
  }
}

void BrowserPipeClient::OnPipeDisconnected() {
  TRACE_KMO_EVENT("BrowserPipeClient::OnPipeDisconnected", "pipe disconnected", pipe_name_);
  DWORD error = 0;
  if (PostPlain(WM_BROWSER_PIPE_DISCONNECT, &error) == PostResult::Failed) {
    TRACE_ERROR("BrowserPipeClient::OnPipeDisconnected", error);
    // The window cannot be told that the pipe is gone, and the host can no longer be reached for a
    // status error, so the process ends with the post's error as its code. Having no window set
    // does not lead here.
    EndProcessWithCode(error);
  }
}

// Runs for errors of the connection and also, called from the handlers below, for PDUs whose size
// is wrong. The PDU is then dropped and reading goes on.
void BrowserPipeClient::OnPipeReadError() {
  TRACE_KMO_FAILURE("BrowserPipeClient::OnPipeReadError", "pipe read error", pipe_name_);
  DWORD error = 0;
  if (PostPlain(WM_BROWSER_PIPE_ERROR, &error) == PostResult::Failed) {
    TRACE_ERROR("BrowserPipeClient::OnPipeReadError", error);
    SendMessage_BrowserStatusErrorC2H(0, kStatusErrorFlag, kStatusErrorCode);
  }
}

// Reading

void BrowserPipeClient::OnPipeMessageRead(const uint8_t* data, size_t size) {
  // OnPipeMessage passes on only messages of at least a header's size, so the header can be read
  // whole and the subtraction below cannot wrap.
  const pdu::PduHeader header = pdu::ReadHeader(data);
  const uint16_t id = header.browser_id;
  // The payload is the rest of the message, whatever the header's length field says.
  const uint8_t* payload = data + pdu::kHeaderSize;
  const size_t payload_size = size - pdu::kHeaderSize;
  TRACE_PIPE_EVENT("BrowserPipeClient::OnPipeMessageRead", id, header.type, static_cast<uint64_t>(payload_size));

  // The first four types go to handlers that check the size themselves. The types listed after
  // them leave the switch for the shared check below, so a new type of that kind needs a case in
  // both switches.
  switch (static_cast<PduType>(header.type)) {
    case PduType::None:
      OnPipeMessageNone(id, payload, payload_size);
      return;
    case PduType::BrowserSetClip:
      OnPipeMessageSetClip(id, payload, payload_size);
      return;
    case PduType::BrowserJSONMessage:
      OnPipeMessageJSONMessage(id, payload, payload_size);
      return;
    case PduType::AuthorizationHeader:
      OnPipeMessageAuthorizationHeader(payload, payload_size);
      return;
    case PduType::BrowserCreate:
    case PduType::BrowserDestroy:
    case PduType::BrowserSetURL:
    case PduType::BrowserNavigateAck:
    case PduType::BrowserDirectionalNav:
    case PduType::BrowserSetParent:
    case PduType::BrowserSetRect:
    case PduType::BrowserSetVisible:
    case PduType::BrowserSetProxy:
      break;
    default:
      // An unknown type is traced and ignored; it does not count as a read error, so the window
      // hears nothing of it.
      TRACE_ERROR("BrowserPipeClient::OnPipeMessageRead", "unknown type", id, header.type,
                  static_cast<uint64_t>(payload_size));
      return;
  }

  // Has to stay ahead of the second switch, whose cases read fixed offsets and subtract kCountSize
  // without looking at the size again.
  if (!pdu::H2CPayloadSizeOk(header.type, payload, payload_size)) {
    TRACE_ERROR("BrowserPipeClient::OnPipeMessageRead", "bad size", id, header.type,
                static_cast<uint64_t>(payload_size));
    OnPipeReadError();
    return;
  }
  switch (static_cast<PduType>(header.type)) {
    case PduType::BrowserCreate:
      BrowserCreate(id);
      break;
    case PduType::BrowserDestroy:
      BrowserDestroy(id);
      break;
    case PduType::BrowserSetURL:
      // Skips the count in front of the text and takes the rest of the payload as the text; the
      // step cuts it at the first NUL.
      BrowserSetURL(id, payload + pdu::kCountSize, payload_size - pdu::kCountSize);
      break;
    case PduType::BrowserNavigateAck:
      BrowserNavigateAck(id, payload[0] != 0);
      break;
    case PduType::BrowserDirectionalNav:
      BrowserDirectionalNav(id, pdu::LoadI16(payload));
      break;
    case PduType::BrowserSetParent:
      BrowserSetParent(id, pdu::LoadU32(payload));
      break;
    case PduType::BrowserSetRect: {
      // Four signed 32-bit values in RECT's own order: left, top, right and bottom at offsets 0,
      // 4, 8 and 12.
      RECT rect{pdu::LoadI32(payload), pdu::LoadI32(payload + 4), pdu::LoadI32(payload + 8),
                pdu::LoadI32(payload + 12)};
      BrowserSetRect(id, rect);
      break;
    }
    case PduType::BrowserSetVisible:
      BrowserSetVisible(id, payload[0] != 0);
      break;
    case PduType::BrowserSetProxy:
      BrowserSetProxy(id, payload + pdu::kCountSize, payload_size - pdu::kCountSize);
      break;
    default:
      break;
  }
}

// Type None wraps a second family of PDUs, whose first payload byte names the extended type. The
// size check comes first because that byte and the offsets used below may not exist in a short
// payload.
void BrowserPipeClient::OnPipeMessageNone(uint16_t browser_id, const uint8_t* payload, size_t size) {
  if (!pdu::ExtendedPayloadSizeOk(payload, size)) {
    TRACE_ERROR("BrowserPipeClient::OnPipeMessageNone", "bad extended PDU", browser_id,
                size ? payload[0] : -1, static_cast<uint64_t>(size));
    OnPipeReadError();
    return;
  }
  // Worked out ahead of the switch for all extended types, though only some use it. The size test
  // keeps the read inside a payload that ends before the flag, which then counts as false.
  const bool flag = size > pdu::kFlagOffset && payload[pdu::kFlagOffset] != 0;
  switch (static_cast<ExtendedPduType>(payload[0])) {
    case ExtendedPduType::BrowserSeamless:
      BrowserFlag(browser_id, WM_BROWSER_SEAMLESS, flag);
      break;
    case ExtendedPduType::BrowserPanning:
      BrowserFlag(browser_id, WM_BROWSER_PANNING, flag);
      break;
    case ExtendedPduType::BrowserScaling:
      BrowserFlag(browser_id, WM_BROWSER_SCALING, flag);
      break;
    // The three view messages share one layout of two signed values and differ only in the window
    // message they become.
    case ExtendedPduType::BrowserWndViewOffset:
      BrowserPair(browser_id, WM_BROWSER_WND_VIEW_OFFSET, pdu::LoadI32(payload + pdu::kPairFirstOffset),
                  pdu::LoadI32(payload + pdu::kPairSecondOffset));
      break;
    case ExtendedPduType::BrowserWndViewSize:
      BrowserPair(browser_id, WM_BROWSER_WND_VIEW_SIZE, pdu::LoadI32(payload + pdu::kPairFirstOffset),
                  pdu::LoadI32(payload + pdu::kPairSecondOffset));
      break;
    case ExtendedPduType::BrowserWndMainViewSize:
      BrowserPair(browser_id, WM_BROWSER_WND_MAIN_VIEW_SIZE, pdu::LoadI32(payload + pdu::kPairFirstOffset),
                  pdu::LoadI32(payload + pdu::kPairSecondOffset));
      break;
    case ExtendedPduType::BrowserMonitorLayout:
      BrowserMonitorLayout(browser_id, payload + pdu::kMonitorLayoutOffset);
      break;
    case ExtendedPduType::BrowserServerDelegatedNegotiateKerberos:
      BrowserServerDelegatedNegotiateKerberos(browser_id, flag);
      break;
    case ExtendedPduType::BrowserClientSettingsJSON:
      // The subtraction relies on the size check above having ensured that the payload reaches the
      // text's offset.
      BrowserClientSettingsJSON(browser_id, payload + pdu::kSettingsTextOffset, size - pdu::kSettingsTextOffset);
      break;
    default:
      break;  // refused by the size rules
  }
}

void BrowserPipeClient::OnPipeMessageSetClip(uint16_t browser_id, const uint8_t* payload, size_t size) {
  if (!pdu::H2CPayloadSizeOk(static_cast<uint16_t>(PduType::BrowserSetClip), payload, size)) {
    TRACE_ERROR("BrowserPipeClient::OnPipeMessageSetClip", "bad size", browser_id, static_cast<uint64_t>(size));
    OnPipeReadError();
    return;
  }
  // BrowserSetClip gets the count but no size, so the check above is what ensures that all the
  // counted rectangles are present.
  BrowserSetClip(browser_id, pdu::LoadU16(payload), payload + pdu::kCountSize);
}

void BrowserPipeClient::OnPipeMessageJSONMessage(uint16_t browser_id, const uint8_t* payload, size_t size) {
  if (!pdu::H2CPayloadSizeOk(static_cast<uint16_t>(PduType::BrowserJSONMessage), payload, size)) {
    TRACE_ERROR("BrowserPipeClient::OnPipeMessageJSONMessage", "bad size, dropped", browser_id,
                static_cast<uint64_t>(size));
    // Unlike the other handlers with a size check, this one drops a bad message without raising a
    // read error, so the window is not told.
    return;
  }
  BrowserJSONMessage(browser_id, payload + pdu::kCountSize, size - pdu::kCountSize);
}

void BrowserPipeClient::OnPipeMessageAuthorizationHeader(const uint8_t* payload, size_t size) {
  // Runs inside the connection's lock and takes the table's mutex: connection lock first.
  try {
    AuthorizationAnswer answer = MsgAuthorizationHeaderValue::Unmarshall(payload, size);
    TRACE_FLOW("BrowserPipeClient::OnPipeMessageAuthorizationHeader", answer->http_connection_id);
    DeliverAuthorizationAnswer(answer, this);
  } catch (const std::exception& e) {
    // A standard exception from decoding or delivery stops here instead of passing into the
    // connection's callback code. The answer is dropped with a trace only; no read error or status
    // error follows.
    TRACE_ERROR("BrowserPipeClient::OnPipeMessageAuthorizationHeader", e.what());
  }
}

// Steps

void BrowserPipeClient::BrowserCreate(uint16_t browser_id) {
  // The host gets a create response either way: 0 when the post did not fail, or a status error
  // followed by -1. The 0 is sent from this thread without waiting for the window to handle the
  // message, so it does not say that the browser exists yet.
  TRACE_KMO_EVENT("BrowserPipeClient::BrowserCreate", "browser create", browser_id);
  DWORD error = 0;
  if (PostRecord<BrowserIdRecord>(WM_BROWSER_CREATE, [&](BrowserIdRecord& r) { r.browser_id = browser_id; },
                                  &error) == PostResult::Failed) {
    TRACE_KMO_FAILURE("BrowserPipeClient::BrowserCreate", "post failed", error);
    SendStatusError(browser_id);
    SendMessage_CreateBrowserResponseC2H(browser_id, -1);
    return;
  }
  SendMessage_CreateBrowserResponseC2H(browser_id, 0);
}

void BrowserPipeClient::BrowserDestroy(uint16_t browser_id) {
  TRACE_FLOW("BrowserPipeClient::BrowserDestroy", browser_id);
  DWORD error = 0;
  if (PostRecord<BrowserIdRecord>(WM_BROWSER_DESTROY, [&](BrowserIdRecord& r) { r.browser_id = browser_id; },
                                  &error) == PostResult::Failed) {
    TRACE_KMO_FAILURE("BrowserPipeClient::BrowserDestroy", "post failed, ending", error);
    // A lost destroy message would leave the browser running after the host asked for its end, so
    // a failed post ends the whole process instead of sending a status error.
    EndProcessWithCode(error);
  }
}

void BrowserPipeClient::BrowserSetURL(uint16_t browser_id, const uint8_t* text, size_t size) {
  TRACE_KMO_EVENT("BrowserPipeClient::BrowserSetURL", browser_id,
                  RedactForLog(std::string(reinterpret_cast<const char*>(text), size)));
  DWORD error = 0;
  if (PostRecord<BrowserWStringRecord>(WM_BROWSER_SET_URL,
                                       [&](BrowserWStringRecord& r) {
                                         r.browser_id = browser_id;
                                         // Converted inside the fill function, so that running out
                                         // of memory here comes back as a failed post and reaches
                                         // the host as a status error.
                                         r.text = CStringToWide(text, size);
                                       },
                                       &error) == PostResult::Failed) {
    TRACE_ERROR("BrowserPipeClient::BrowserSetURL", error);
    SendStatusError(browser_id);
  }
}

void BrowserPipeClient::BrowserNavigateAck(uint16_t browser_id, bool allow) {
  TRACE_FLOW("BrowserPipeClient::BrowserNavigateAck", browser_id, allow);
  BrowserFlag(browser_id, WM_BROWSER_NAVIGATE_ACK, allow);
}

void BrowserPipeClient::BrowserDirectionalNav(uint16_t browser_id, int16_t direction) {
  TRACE_FLOW("BrowserPipeClient::BrowserDirectionalNav", browser_id, direction);
  DWORD error = 0;
  if (PostRecord<BrowserDirectionRecord>(WM_BROWSER_DIRECTIONAL_NAV,
                                         [&](BrowserDirectionRecord& r) {
                                           r.browser_id = browser_id;
                                           r.direction = direction;
                                         },
                                         &error) == PostResult::Failed) {
    TRACE_ERROR("BrowserPipeClient::BrowserDirectionalNav", error);
    SendStatusError(browser_id);
  }
}

void BrowserPipeClient::BrowserSetParent(uint16_t browser_id, uint32_t parent) {
  TRACE_FLOW("BrowserPipeClient::BrowserSetParent", browser_id, parent);
  DWORD error = 0;
  if (PostRecord<BrowserParentRecord>(WM_BROWSER_SET_PARENT,
                                      [&](BrowserParentRecord& r) {
                                        r.browser_id = browser_id;
                                        // The host sends 32 bits whatever this process's handle
                                        // width is; HandleFromHost widens them.
                                        r.parent = HandleFromHost(parent);
                                      },
                                      &error) == PostResult::Failed) {
    TRACE_ERROR("BrowserPipeClient::BrowserSetParent", error);
    SendStatusError(browser_id);
  }
}

void BrowserPipeClient::BrowserSetRect(uint16_t browser_id, const RECT& rect) {
  TRACE_FLOW("BrowserPipeClient::BrowserSetRect", browser_id, rect.left, rect.top, rect.right, rect.bottom);
  DWORD error = 0;
  if (PostRecord<BrowserRectRecord>(WM_BROWSER_SET_RECT,
                                    [&](BrowserRectRecord& r) {
                                      r.browser_id = browser_id;
                                      r.rect = rect;
                                    },
                                    &error) == PostResult::Failed) {
    TRACE_ERROR("BrowserPipeClient::BrowserSetRect", error);
    SendStatusError(browser_id);
  }
}

void BrowserPipeClient::BrowserSetVisible(uint16_t browser_id, bool visible) {
  TRACE_FLOW("BrowserPipeClient::BrowserSetVisible", browser_id, visible);
  BrowserFlag(browser_id, WM_BROWSER_SET_VISIBLE, visible);
}

void BrowserPipeClient::BrowserSetClip(uint16_t browser_id, uint16_t count, const uint8_t* rects) {
  TRACE_FLOW("BrowserPipeClient::BrowserSetClip", browser_id, count);
  // Saves building the array when nobody will receive it. PostRecord loads the window again, since
  // it can be cleared in between.
  if (!window_.load()) return;
  std::unique_ptr<RECT[]> array;
  // A count of 0 is still posted, with a null array, so the receiver must go by the count before
  // it reads the rectangles.
  if (count > 0) {
    array.reset(new (std::nothrow) RECT[count]);
    if (!array) {
      TRACE_ERROR("BrowserPipeClient::BrowserSetClip", "no memory for the rectangles", count);
      return;
    }
    for (uint16_t i = 0; i < count; ++i) {
      const uint8_t* p = rects + i * pdu::kClipRectSize;
      array[i] = RECT{pdu::LoadI32(p), pdu::LoadI32(p + 4), pdu::LoadI32(p + 8), pdu::LoadI32(p + 12)};
    }
  }
  DWORD error = 0;
  if (PostRecord<BrowserClipRecord>(WM_BROWSER_SET_CLIP,
                                    [&](BrowserClipRecord& r) {
                                      r.browser_id = browser_id;
                                      r.count = count;
                                      // The array moves only once the record exists. If PostRecord
                                      // finds no window or cannot allocate the record, the array
                                      // stays with this method and is freed on return.
                                      r.rects = std::move(array);
                                    },
                                    &error) == PostResult::Failed) {
    TRACE_ERROR("BrowserPipeClient::BrowserSetClip", error);
    SendStatusError(browser_id);
  }
}

void BrowserPipeClient::BrowserSetProxy(uint16_t browser_id, const uint8_t* text, size_t size) {
  // Proxy strings may carry credentials: never traced.
  TRACE_FLOW("BrowserPipeClient::BrowserSetProxy", browser_id, static_cast<uint64_t>(size));
  DWORD error = 0;
  if (PostRecord<BrowserWStringRecord>(WM_BROWSER_SET_PROXY,
                                       [&](BrowserWStringRecord& r) {
                                         r.browser_id = browser_id;
                                         r.text = CStringToWide(text, size);
                                       },
                                       &error) == PostResult::Failed) {
    TRACE_KMO_FAILURE("BrowserPipeClient::BrowserSetProxy", "post failed", error);
    SendStatusError(browser_id);
  }
}

void BrowserPipeClient::BrowserJSONMessage(uint16_t browser_id, const uint8_t* text, size_t size) {
  TRACE_FLOW("BrowserPipeClient::BrowserJSONMessage", browser_id, static_cast<uint64_t>(size));
  DWORD error = 0;
  if (PostRecord<BrowserStringRecord>(WM_BROWSER_JSON_MESSAGE,
                                      [&](BrowserStringRecord& r) {
                                        r.browser_id = browser_id;
                                        // Keeps the bytes as they came, with their full length;
                                        // unlike the URL and proxy texts they are neither cut at a
                                        // NUL nor converted to UTF-16.
                                        r.text.assign(reinterpret_cast<const char*>(text), size);
                                      },
                                      &error) == PostResult::Failed) {
    TRACE_KMO_FAILURE("BrowserPipeClient::BrowserJSONMessage", "post failed", error);
  }
}

// Shared by the messages that carry a single yes or no, with the window message telling them
// apart. It sends the status error itself, so callers have nothing left to handle.
void BrowserPipeClient::BrowserFlag(uint16_t browser_id, UINT message, bool flag) {
  TRACE_FLOW("BrowserPipeClient::BrowserFlag", browser_id, message, flag);
  DWORD error = 0;
  if (PostRecord<BrowserFlagRecord>(message,
                                    [&](BrowserFlagRecord& r) {
                                      r.browser_id = browser_id;
                                      r.flag = flag;
                                    },
                                    &error) == PostResult::Failed) {
    TRACE_ERROR("BrowserPipeClient::BrowserFlag", message, error);
    SendStatusError(browser_id);
  }
}

// The counterpart of BrowserFlag for two signed numbers; their meaning depends on the window
// message alone.
void BrowserPipeClient::BrowserPair(uint16_t browser_id, UINT message, int32_t first, int32_t second) {
  TRACE_FLOW("BrowserPipeClient::BrowserPair", browser_id, message, first, second);
  DWORD error = 0;
  if (PostRecord<BrowserPairRecord>(message,
                                    [&](BrowserPairRecord& r) {
                                      r.browser_id = browser_id;
                                      r.first = first;
                                      r.second = second;
                                    },
                                    &error) == PostResult::Failed) {
    TRACE_ERROR("BrowserPipeClient::BrowserPair", message, error);
    SendStatusError(browser_id);
  }
}

void BrowserPipeClient::BrowserMonitorLayout(uint16_t browser_id, const uint8_t* layout) {
  TRACE_FLOW("BrowserPipeClient::BrowserMonitorLayout", browser_id);
  DWORD error = 0;
  if (PostRecord<BrowserMonitorLayoutRecord>(WM_BROWSER_MONITOR_LAYOUT,
                                             [&](BrowserMonitorLayoutRecord& r) {
                                               r.browser_id = browser_id;
                                               // Copies as many bytes as the record's array holds,
                                               // without a size from the caller; the extended size
                                               // check made before the call has to guarantee them.
                                               // The window handles the message later, so the
                                               // record needs its own copy.
                                               std::memcpy(r.layout.data(), layout, r.layout.size());
                                             },
                                             &error) == PostResult::Failed) {
    TRACE_ERROR("BrowserPipeClient::BrowserMonitorLayout", error);
    SendStatusError(browser_id);
  }
}

void BrowserPipeClient::BrowserServerDelegatedNegotiateKerberos(uint16_t browser_id, bool flag) {
  TRACE_FLOW("BrowserPipeClient::BrowserServerDelegatedNegotiateKerberos", browser_id, flag);
  DWORD error = 0;
  // Does the same as BrowserFlag except that it posts through poster_, which is why it does not
  // simply call that method.
  if (PostRecord<BrowserFlagRecord>(WM_BROWSER_SERVER_DELEGATED_NEGOTIATE_KERBEROS,
                                    [&](BrowserFlagRecord& r) {
                                      r.browser_id = browser_id;
                                      r.flag = flag;
                                    },
                                    &error, /*through_poster=*/true) == PostResult::Failed) {
    TRACE_ERROR("BrowserPipeClient::BrowserServerDelegatedNegotiateKerberos", error);
    SendStatusError(browser_id);
  }
}

void BrowserPipeClient::BrowserClientSettingsJSON(uint16_t browser_id, const uint8_t* text, size_t size) {
  TRACE_FLOW("BrowserPipeClient::BrowserClientSettingsJSON", browser_id, static_cast<uint64_t>(size));
  DWORD error = 0;
  // Posted before the callback runs, so the window's message is already queued by then. A failed
  // post is only traced and the settings are still delivered.
  if (PostRecord<BrowserIdRecord>(WM_BROWSER_SET_BROWSER_ID, [&](BrowserIdRecord& r) { r.browser_id = browser_id; },
                                  &error) == PostResult::Failed) {
    TRACE_ERROR("BrowserPipeClient::BrowserClientSettingsJSON", error);
  }
  ClientSettingsCallback callback;
  {
    std::lock_guard<std::mutex> lock(settings_callback_lock_);
    // Copied under the lock and called outside it: a callback that itself calls
    // SetClientSettingsCallback would otherwise block on a mutex its own thread holds.
    callback = settings_callback_;
  }
  // Runs on the thread that polls the pipe, inside the connection's lock, so a slow callback holds
  // up the reading of further messages.
  if (callback) callback(browser_id, std::string(reinterpret_cast<const char*>(text), size));
}

// Pipe names

std::string MakePipeName(const std::string& name) { return "\\\\.\\pipe\\" + name; }

// Takes the number that follows the first run of digits after the prefix. When "1234_5" is left
// after the prefix, the four digits and one separator are removed and the result is 5.
uint16_t GetBrowserIDFromPipeName(const std::string& pipe_name) {
  TRACE_FLOW("GetBrowserIDFromPipeName", pipe_name);
  std::string rest = pipe_name.substr(kHostPipePrefixLength);  // throws std::out_of_range when shorter
  size_t digits = 0;
  while (digits < rest.size() && std::isdigit(static_cast<unsigned char>(rest[digits]))) ++digits;
  // One character after the digits goes too, whatever it is. The minimum covers a name that ends
  // with the digits: nothing is left then, and stoi throws std::invalid_argument.
  rest.erase(0, std::min(digits + 1, rest.size()));
  // Only the low 16 bits are kept, so 65537 gives 1. A number too large for int makes stoi throw
  // std::out_of_range, so callers must be ready for exceptions.
  return static_cast<uint16_t>(std::stoi(rest));
}
