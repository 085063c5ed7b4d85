// The host's own top-level window, the parent that the host names in its set-parent command, and what the
// host sees of the instance window that the browser process places in it, read with Win32 calls from the
// host's process.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "hostsim/pdu.h"

namespace hostsim {

// A visible top-level window on a thread of its own that pumps its messages (a child window of another
// process sends it messages).
class HostWindow {
 public:
  HostWindow(int x = 40, int y = 40, int width = 1000, int height = 760);
  ~HostWindow();
  HostWindow(const HostWindow&) = delete;
  HostWindow& operator=(const HostWindow&) = delete;

  bool ok() const { return hwnd_ != nullptr; }
  HWND hwnd() const { return hwnd_; }
  // The handle as the set-parent PDU carries it.
  uint32_t handle_value() const { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(hwnd_)); }

 private:
  HWND hwnd_ = nullptr;
  DWORD thread_id_ = 0;
  std::thread thread_;
};

// The instance window ("NuvBrowserCefWindowClass") of process |pid| as the host sees it.
struct InstanceWindow {
  HWND hwnd = nullptr;
  HWND parent = nullptr;   // null when it is a top-level window
  Rect rect;               // in the parent's client coordinates, or the screen's without a parent
  bool visible = false;    // IsWindowVisible
  bool has_region = false;
};
std::optional<InstanceWindow> FindInstanceWindow(DWORD pid, HWND host_window);

// Whether the window region of |window| is exactly the union of |rects| (false without a region).
bool WindowRegionIs(HWND window, const std::vector<Rect>& rects);

// What an expect-window check asks of the instance window; unset parts are not looked at.
struct WindowExpectation {
  std::optional<HWND> parent;  // null: a top-level window
  std::optional<Rect> rect;
  std::optional<std::vector<Rect>> region;  // empty: no region at all
  std::optional<bool> visible;
};
// Empty when |window| meets |expected|; otherwise what differs.
std::string CheckWindow(const std::optional<InstanceWindow>& window, const WindowExpectation& expected);

}  // namespace hostsim
