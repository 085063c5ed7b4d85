// The private window messages that a browser instance's I/O thread posts to its instance window, one for
// each host command, with the heap records they carry.
#pragma once

#include <windows.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// Posted with wParam 0. The three pipe-state messages carry no record (lParam 0); every other one carries a
// heap record (below) that starts with the browser id. The record belongs to the window procedure, which
// frees it after handling it (TakeBrowserRecord).
enum BrowserWindowMessage : UINT {
  WM_BROWSER_PIPE_CONNECT = WM_USER + 51,
  WM_BROWSER_PIPE_DISCONNECT = WM_USER + 52,
  WM_BROWSER_PIPE_ERROR = WM_USER + 53,
  WM_BROWSER_CREATE = WM_USER + 54,                               // BrowserIdRecord
  WM_BROWSER_DESTROY = WM_USER + 55,                              // BrowserIdRecord
  WM_BROWSER_SET_URL = WM_USER + 56,                              // BrowserWStringRecord (the URL)
  WM_BROWSER_NAVIGATE_ACK = WM_USER + 57,                         // BrowserFlagRecord (allow)
  WM_BROWSER_SET_VISIBLE = WM_USER + 58,                          // BrowserFlagRecord (visible)
  WM_BROWSER_SET_PARENT = WM_USER + 59,                           // BrowserParentRecord
  WM_BROWSER_SET_RECT = WM_USER + 60,                             // BrowserRectRecord
  WM_BROWSER_SET_CLIP = WM_USER + 61,                             // BrowserClipRecord
  WM_BROWSER_SET_PROXY = WM_USER + 62,                            // BrowserWStringRecord (the proxy string)
  WM_BROWSER_DIRECTIONAL_NAV = WM_USER + 63,                      // BrowserDirectionRecord
  WM_BROWSER_SEAMLESS = WM_USER + 64,                             // BrowserFlagRecord
  WM_BROWSER_PANNING = WM_USER + 65,                              // BrowserFlagRecord
  WM_BROWSER_SCALING = WM_USER + 66,                              // BrowserFlagRecord
  WM_BROWSER_WND_VIEW_OFFSET = WM_USER + 67,                      // BrowserPairRecord (x, y)
  WM_BROWSER_WND_VIEW_SIZE = WM_USER + 68,                        // BrowserPairRecord (width, height)
  WM_BROWSER_WND_MAIN_VIEW_SIZE = WM_USER + 69,                   // BrowserPairRecord (width, height)
  WM_BROWSER_MONITOR_LAYOUT = WM_USER + 70,                       // BrowserMonitorLayoutRecord
  WM_BROWSER_SERVER_DELEGATED_NEGOTIATE_KERBEROS = WM_USER + 71,  // BrowserFlagRecord
  WM_BROWSER_JSON_MESSAGE = WM_USER + 72,                         // BrowserStringRecord (the JSON text)
  WM_BROWSER_SET_BROWSER_ID = WM_USER + 73,                       // BrowserIdRecord
};

struct BrowserIdRecord {
  uint16_t browser_id = 0;
};

struct BrowserFlagRecord {
  uint16_t browser_id = 0;
  bool flag = false;  // the PDU's byte was non-zero
};

struct BrowserDirectionRecord {
  uint16_t browser_id = 0;
  int16_t direction = 0;  // -1 back, 1 forward, as the host sent it
};

struct BrowserWStringRecord {
  uint16_t browser_id = 0;
  std::wstring text;  // the PDU's UTF-8 text up to its first NUL, as UTF-16
};

struct BrowserStringRecord {
  uint16_t browser_id = 0;
  std::string text;  // the PDU's bytes as they came
};

struct BrowserParentRecord {
  uint16_t browser_id = 0;
  HWND parent = nullptr;  // the host's 32-bit handle value, sign-extended
};

struct BrowserRectRecord {
  uint16_t browser_id = 0;
  RECT rect{};
};

struct BrowserClipRecord {
  uint16_t browser_id = 0;
  uint16_t count = 0;
  std::unique_ptr<RECT[]> rects;  // count rectangles; null when count is 0
};

struct BrowserPairRecord {
  uint16_t browser_id = 0;
  int32_t first = 0;   // x, or width
  int32_t second = 0;  // y, or height
};

// The host's monitor layout record, kept whole; the browser control reads its fields.
constexpr size_t kMonitorLayoutSize = 668;

struct BrowserMonitorLayoutRecord {
  uint16_t browser_id = 0;
  std::array<uint8_t, kMonitorLayoutSize> layout{};
};

// The instance window's class name is public, so any program on the desktop can post these messages with an
// lParam of its choosing. Records are therefore registered while they travel, each with the message that
// carries it and the window it was posted to: the poster registers a record before its post (and withdraws
// it when the post fails), and a window procedure takes a record only once, and only when it arrives with
// that message at that window.
void RegisterPostedBrowserRecord(const void* record, UINT message, HWND window);
void WithdrawPostedBrowserRecord(const void* record);
bool ClaimPostedBrowserRecord(const void* record, UINT message, HWND window);

// The window procedure's side: takes ownership of the record that |message| carries to |window|; null for a
// message that carries no record of this process for this window.
template <typename Record>
std::unique_ptr<Record> TakeBrowserRecord(HWND window, UINT message, LPARAM lparam) {
  if (!ClaimPostedBrowserRecord(reinterpret_cast<const void*>(lparam), message, window)) return nullptr;
  return std::unique_ptr<Record>(reinterpret_cast<Record*>(lparam));
}
