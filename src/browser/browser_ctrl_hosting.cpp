// Hosting the instance window in the host's window: parent and style, placement with the monitor layout,
// seamless mapping, panning and view scaling, the window region from the clip rectangles, and visibility.
#include <shellscalingapi.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <vector>

#include "browser/browser_ctrl.h"
#include "browser/hosting_geometry.h"
#include "browser/monitor_dpi.h"
#include "foundation/trace.h"

// Stores what the host says about rectangle, panning, scaling and view, and works out the window's
// position and region from it. The handlers for these values save one value and call PlaceWindow,
// which takes the host's last rectangle through DPI scaling, seamless mapping and panning, in that
// order, and moves the window. It then ends in SetClipRects, since the region depends on the same
// view state. Each pass starts from the host's unscaled values, so repeated placements do not add
// up their scaling. A clip message goes to SetClipRects without moving the window.
NUV_TRACE_FILE("browser_ctrl_hosting.cpp")

namespace {

namespace geometry = hosting_geometry;

// The geometry code reads the record from the control's raw bytes, so both must agree on its
// length.
static_assert(geometry::kMonitorLayoutSize == kMonitorLayoutSize, "one size of the monitor layout record");

// Caption, border, system menu, sizing frame, minimise and maximise boxes: WS_OVERLAPPEDWINDOW.
constexpr LONG_PTR kFrameStyles = 0x00CF0000;
constexpr double kBaseDpi = 96.0;

// Null means that the system is asked; otherwise the source's answer, failure included, replaces
// the system's.
std::atomic<MonitorDpiSource> g_dpi_source{nullptr};

geometry::Rect ToGeometry(const RECT& r) {
  return {r.left, r.top, r.right, r.bottom};
}

RECT ToRect(const geometry::Rect& r) {
  return {r.left, r.top, r.right, r.bottom};
}

// A changed frame style shows only after a SetWindowPos with SWP_FRAMECHANGED, which
// OnBrowserSetParent makes once its styles are final.
void SetStyle(HWND window, LONG_PTR style) {
  SetWindowLongPtrW(window, GWL_STYLE, style);
}

LONG_PTR StyleOf(HWND window) {
  return GetWindowLongPtrW(window, GWL_STYLE);
}

// UpdateWindow paints a pending update region at once instead of leaving it to the message queue.
void ShowAndUpdate(HWND window, bool visible) {
  ShowWindow(window, visible ? SW_SHOW : SW_HIDE);
  UpdateWindow(window);
}

}  // namespace

bool GetMonitorDpiX(HMONITOR monitor, UINT* dpi_x) {
  if (MonitorDpiSource source = g_dpi_source.load()) return source(monitor, dpi_x);
  UINT dpi_y = 0;
  return SUCCEEDED(GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, dpi_x, &dpi_y));
}

void SetMonitorDpiSourceForTesting(MonitorDpiSource source) {
  g_dpi_source = source;
}

void CBrowserCtrl::OnBrowserSetParent(uint16_t browser_id, HWND parent) {
  TRACE_FLOW("CBrowserCtrl::OnBrowserSetParent", browser_id, static_cast<const void*>(parent));
  host_parent_ = parent;
  if (parent) {
    if (detached_) {
      TRACE_FLOW("CBrowserCtrl::OnBrowserSetParent", "attached again after a detach");
      detached_ = false;
    }
    // Windows wants WS_CHILD set and WS_POPUP cleared before a top-level window gets a parent. In
    // the other direction WS_CHILD goes only after SetParent, which is why the style is written
    // again below.
    SetStyle(host_window_, (StyleOf(host_window_) & ~static_cast<LONG_PTR>(WS_POPUP)) | WS_CHILD);
  }
  // SetParent returns null both on failure and when there was no previous parent; only a last
  // error cleared beforehand tells the two apart.
  SetLastError(0);
  if (!SetParent(host_window_, parent) && GetLastError() != 0) {
    TRACE_ERROR("CBrowserCtrl::OnBrowserSetParent", GetLastError(), "SetParent");
  }
  const LONG_PTR style = StyleOf(host_window_);
  SetStyle(host_window_, parent ? (WS_CHILD | (style & ~kFrameStyles)) : ((style & ~static_cast<LONG_PTR>(WS_CHILD)) | kFrameStyles));
  if (!SetWindowPos(host_window_, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_FRAMECHANGED)) {
    TRACE_ERROR("CBrowserCtrl::OnBrowserSetParent", GetLastError(), "SetWindowPos");
  }
  SetMonitorLayoutChanged(false);
  // Also true while there is no browser window yet, as IsWindowVisible is false for a null handle.
  if (seamless_ && !IsWindowVisible(browser_window_)) {
    ShowAndUpdate(host_window_, visible_);
    if (browser_window_) ShowAndUpdate(browser_window_, visible_);
    PlaceWindow();
  }
}

void CBrowserCtrl::OnBrowserSetRect(uint16_t browser_id, const RECT& rect) {
  TRACE_FLOW("CBrowserCtrl::OnBrowserSetRect", browser_id, rect.left, rect.top, rect.right, rect.bottom);
  last_rect_ = rect;
  PlaceWindow();
}

void CBrowserCtrl::PlaceWindow() {
  RECT scaled = last_rect_;
  ScaleRectDPI(&scaled);
  // The subtraction is done in 64 bits because the difference of two 32-bit edges may not fit in
  // 32: from -2000000000 to 2000000000 is 4000000000.
  geometry::Placement placement{scaled.left, scaled.top,
                                geometry::TruncateToInt32(static_cast<double>(int64_t{scaled.right} - scaled.left)),
                                geometry::TruncateToInt32(static_cast<double>(int64_t{scaled.bottom} - scaled.top))};
  if (seamless_ && host_parent_) {
    // The host gives screen coordinates in seamless mode.
    POINT origin{placement.x, placement.y};
    // Only the origin is mapped; the size stays. With the parent's client area at screen x 100 and
    // a virtual screen starting at -1920, a host x of 2120 maps to 2020 and ends as 100.
    MapWindowPoints(HWND_DESKTOP, host_parent_, &origin, 1);
    placement.x = origin.x + GetSystemMetrics(SM_XVIRTUALSCREEN);
    placement.y = origin.y + GetSystemMetrics(SM_YVIRTUALSCREEN);
  }
  placement = geometry::PanAndScale(placement, ViewState());
  TRACE_FLOW("CBrowserCtrl::PlaceWindow", placement.x, placement.y, placement.width, placement.height);
  if (!SetWindowPos(host_window_, nullptr, placement.x, placement.y, placement.width, placement.height,
                    SWP_NOZORDER | SWP_NOACTIVATE)) {
    TRACE_ERROR("CBrowserCtrl::PlaceWindow", GetLastError(), "SetWindowPos");
  }
  // Derived afresh from the host's rectangles, so that a move to a monitor of another DPI scales them once.
  if (!clip_rects_.empty()) {
    scaled_clip_rects_ = clip_rects_;
    // Must follow SetWindowPos: the factor comes from the monitor that the window is on after the
    // move.
    ScaleClippingData(scaled_clip_rects_.data(), scaled_clip_rects_.size(), host_window_, host_parent_, seamless_);
  }
  // Needed even when the host's clip is unchanged, because the view state that shapes the region
  // may have changed.
  SetClipRects();
}

// One snapshot type feeds both the placement and the clip rectangles, so that window and region
// follow the same panning and scaling.
hosting_geometry::ViewState CBrowserCtrl::ViewState() const {
  return {panning_, scaling_, {view_offset_.x, view_offset_.y}, {view_size_.cx, view_size_.cy},
          {main_view_size_.cx, main_view_size_.cy}};
}

void CBrowserCtrl::ScaleRectDPI(RECT* rect) {
  *rect = ToRect(geometry::ScaleRectDPI(ToGeometry(*rect), geometry::ReadMonitorLayout(monitor_layout_)));
}

// Scales |rects| in place by the window's monitor DPI over 96: at 144 DPI the factor is 1.5. The
// rectangles stay as they are when the layout has DPI scaling off or there is no parent, and a DPI
// that can't be read counts as factor 1.
void CBrowserCtrl::ScaleClippingData(RECT* rects, size_t count, HWND host_window, HWND host_parent,
                                     bool /*seamless*/) {
  if (geometry::ReadMonitorLayout(monitor_layout_).dpi_scaling_enabled == 0) return;
  if (!rects || count == 0 || !host_window || !host_parent) return;
  double factor = 1.0;
  UINT dpi_x = 0;
  if (GetMonitorDpiX(MonitorFromWindow(host_window, MONITOR_DEFAULTTONEAREST), &dpi_x) && dpi_x != 0) {
    factor = dpi_x / kBaseDpi;
  }
  std::vector<geometry::Rect> scaled;
  scaled.reserve(count);
  for (size_t i = 0; i < count; ++i) scaled.push_back(ToGeometry(rects[i]));
  geometry::ScaleRectsByFactor(scaled, factor);
  for (size_t i = 0; i < count; ++i) rects[i] = ToRect(scaled[i]);
}

void CBrowserCtrl::OnBrowserSetClip(uint16_t browser_id, uint16_t count, const RECT* rects) {
  TRACE_FLOW("CBrowserCtrl::OnBrowserSetClip", browser_id, count);
  if (count == 0 || !rects) {
    clip_rects_.clear();
    scaled_clip_rects_.clear();
  } else {
    // The host's rectangles are copied and kept unscaled, as PlaceWindow derives the scaled ones
    // from them again.
    clip_rects_.assign(rects, rects + count);
    scaled_clip_rects_ = clip_rects_;
    ScaleClippingData(scaled_clip_rects_.data(), scaled_clip_rects_.size(), host_window_, host_parent_, seamless_);
  }
  SetClipRects();
}

void CBrowserCtrl::SetClipRects() {
  // Fits, as the list is never longer than the 16-bit count OnBrowserSetClip received.
  const uint16_t count = static_cast<uint16_t>(scaled_clip_rects_.size());
  std::vector<geometry::Rect> rects;
  rects.reserve(count);
  for (uint16_t i = 0; i < count; ++i) rects.push_back(ToGeometry(scaled_clip_rects_[i]));
  rects = geometry::ViewScaledClipRects(rects, ViewState());
  std::vector<RECT> list;
  list.reserve(rects.size());
  for (const geometry::Rect& r : rects) list.push_back(ToRect(r));
  // An empty list gives a null region, which removes the clip and shows the whole window.
  HRGN region = list.empty() ? nullptr : CreateRegionFromRectList(list.data(), list.size());
  TRACE_FLOW("CBrowserCtrl::SetClipRects", count, static_cast<const void*>(region));
  if (!list.empty() && !region) {
    // Setting no region would show the whole window: the previous clip stays, as after a failed set.
    TRACE_ERROR("CBrowserCtrl::SetClipRects", GetLastError(), "region not made; the previous one stays");
    return;
  }
  if (!SetWindowRgn(host_window_, region, TRUE)) {
    TRACE_ERROR("CBrowserCtrl::SetClipRects", GetLastError(), "SetWindowRgn");
    // After a successful SetWindowRgn the system owns the region and it must not be touched; only
    // after a failure is it still ours to delete.
    if (region) DeleteObject(region);
  }
}

// No rectangles give an empty region, which hides everything, unlike the null region SetClipRects
// uses for no clip. Null is returned on failure; otherwise the caller owns the region.
HRGN CBrowserCtrl::CreateRegionFromRectList(const RECT* rects, size_t count) {
  if (count == 0 || !rects) return CreateRectRgn(0, 0, 0, 0);
  if (count == 1) return CreateRectRgn(rects[0].left, rects[0].top, rects[0].right, rects[0].bottom);
  const size_t rects_size = sizeof(RECT) * count;
  // The header is followed directly by the rectangles: three take 32 + 3 * 16 = 80 bytes.
  const size_t size = sizeof(RGNDATAHEADER) + rects_size;
  std::unique_ptr<uint8_t[]> block(new (std::nothrow) uint8_t[size]);
  if (!block) return nullptr;
  std::vector<geometry::Rect> list;
  list.reserve(count);
  for (size_t i = 0; i < count; ++i) list.push_back(ToGeometry(rects[i]));
  auto* data = reinterpret_cast<RGNDATA*>(block.get());
  data->rdh.dwSize = sizeof(RGNDATAHEADER);
  data->rdh.iType = RDH_RECTANGLES;
  data->rdh.nCount = static_cast<DWORD>(count);
  data->rdh.nRgnSize = static_cast<DWORD>(rects_size);
  data->rdh.rcBound = ToRect(geometry::BoundingRect(list));
  std::memcpy(data->Buffer, rects, rects_size);
  return ExtCreateRegion(nullptr, static_cast<DWORD>(size), data);
}

void CBrowserCtrl::OnBrowserSetVisible(uint16_t browser_id, bool visible) {
  TRACE_FLOW("CBrowserCtrl::OnBrowserSetVisible", browser_id, visible);
  if (browser_window_) {
    if (visible) {
      // Without SWP_NOMOVE this also puts the browser window back at its parent's origin.
      SetWindowPos(browser_window_, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW);
    } else {
      // Sent before the hiding, so that the browser window handles the pointer's leaving while it
      // is still shown.
      SendMessageW(browser_window_, WM_MOUSELEAVE, 0, 0);
    }
  }
  ShowAndUpdate(host_window_, visible);
  if (browser_window_) ShowAndUpdate(browser_window_, visible);
  // A hidden instance sends no screenshots (the screenshot worker reads the flag).
  screenshot_sync_.SetEnabled(visible);
}

void CBrowserCtrl::OnBrowserSeamless(uint16_t browser_id, bool enabled) {
  TRACE_FLOW("CBrowserCtrl::OnBrowserSeamless", browser_id, enabled);
  // Nothing moves here; the flag counts from the next placement or parent change.
  seamless_ = enabled;
}

void CBrowserCtrl::OnBrowserPanning(uint16_t browser_id, bool enabled) {
  TRACE_FLOW("CBrowserCtrl::OnBrowserPanning", browser_id, enabled);
  panning_ = enabled;
  PlaceWindow();
}

void CBrowserCtrl::OnBrowserScaling(uint16_t browser_id, bool enabled) {
  TRACE_FLOW("CBrowserCtrl::OnBrowserScaling", browser_id, enabled);
  scaling_ = enabled;
  PlaceWindow();
}

void CBrowserCtrl::OnBrowserWndViewOffset(uint16_t browser_id, int32_t x, int32_t y) {
  TRACE_FLOW("CBrowserCtrl::OnBrowserWndViewOffset", browser_id, x, y);
  // Offset and sizes come in separate messages, so a placement may combine a new value with older
  // ones until the rest arrive.
  view_offset_ = {x, y};
  PlaceWindow();
}

void CBrowserCtrl::OnBrowserWndViewSize(uint16_t browser_id, int32_t width, int32_t height) {
  TRACE_FLOW("CBrowserCtrl::OnBrowserWndViewSize", browser_id, width, height);
  view_size_ = {width, height};
  PlaceWindow();
}

void CBrowserCtrl::OnBrowserWndMainViewSize(uint16_t browser_id, int32_t width, int32_t height) {
  TRACE_FLOW("CBrowserCtrl::OnBrowserWndMainViewSize", browser_id, width, height);
  main_view_size_ = {width, height};
  PlaceWindow();
}

bool CBrowserCtrl::OnBrowserMonitorLayout(uint16_t browser_id, const std::array<uint8_t, kMonitorLayoutSize>& layout) {
  // Compared before the store below, which would make both records equal. The window isn't placed
  // here; the caller learns from the result whether the layout differs.
  const bool changed = geometry::MonitorLayoutChanged(monitor_layout_, layout);
  monitor_layout_ = layout;
  TRACE_FLOW("CBrowserCtrl::OnBrowserMonitorLayout", browser_id, changed);
  return changed;
}
