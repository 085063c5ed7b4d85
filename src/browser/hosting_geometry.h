// The arithmetic of hosting the instance window in the host's window: the host's monitor layout record,
// the mapping of a rectangle through that layout, the view scaling and panning of the placement and the
// scaling of clip rectangles. Pure functions without any window: the browser control applies the results.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace hosting_geometry {

struct Rect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
  bool operator==(const Rect&) const = default;
};

struct Point {
  int32_t x = 0;
  int32_t y = 0;
  bool operator==(const Point&) const = default;
};

// A window's position and size.
struct Placement {
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
  bool operator==(const Placement&) const = default;
};

// The host's monitor layout, a little-endian wire record kept whole as it came.
constexpr size_t kMonitorLayoutSize = 668;
constexpr size_t kMonitorEntryCount = 9;
constexpr size_t kMonitorEntrySize = 72;
// Offsets in the record.
constexpr size_t kMonitorCountOffset = 0;
constexpr size_t kLayoutWordOffset = 4;
constexpr size_t kDpiScalingEnabledOffset = 8;
constexpr size_t kEntriesOffset = 20;
// Offsets in an entry.
constexpr size_t kTargetLeftOffset = 0;
constexpr size_t kTargetTopOffset = 4;
constexpr size_t kSourceLeftOffset = 16;
constexpr size_t kSourceTopOffset = 20;
constexpr size_t kSourceWidthOffset = 24;
constexpr size_t kSourceHeightOffset = 28;
constexpr size_t kScalePercentOffset = 66;
static_assert(kEntriesOffset + kMonitorEntryCount * kMonitorEntrySize == kMonitorLayoutSize,
              "the monitor entries end where the record ends");

using MonitorLayoutBytes = std::array<uint8_t, kMonitorLayoutSize>;

struct MonitorEntry {
  int32_t target_left = 0;
  int32_t target_top = 0;
  int32_t source_left = 0;
  int32_t source_top = 0;
  int32_t source_width = 0;
  int32_t source_height = 0;
  uint16_t scale_percent = 0;
};

// The fields the system reads. The count is the record's own (it may claim more entries than the record
// holds); UsableMonitorCount is what may be read.
struct MonitorLayout {
  uint32_t monitor_count = 0;
  uint32_t layout_word = 0;
  uint32_t dpi_scaling_enabled = 0;
  std::array<MonitorEntry, kMonitorEntryCount> entries{};
};

MonitorLayout ReadMonitorLayout(const MonitorLayoutBytes& bytes);
// The record holds 9 entries: a larger count is read as 9.
uint32_t UsableMonitorCount(uint32_t monitor_count);

// Whether |incoming| changes the layout |stored| (the first layout, with a stored count of 0, never does):
// the count, the layout word or the DPI switch differ, or else the bytes of the used entries.
bool MonitorLayoutChanged(const MonitorLayoutBytes& stored, const MonitorLayoutBytes& incoming);

// Maps a rectangle in host coordinates through the monitor layout: its centre follows the monitor that
// holds the centre, its size the scale of the monitor that holds most of it. Unchanged while DPI scaling is
// off, without monitors, or when that monitor's scale is 0.
Rect ScaleRectDPI(const Rect& rect, const MonitorLayout& layout);

// The view scaling ratio of one axis: view size over main view size, 1 when either is 0.
float ViewScaleRatio(int32_t view_size, int32_t main_view_size);

struct ViewState {
  bool panning = false;
  bool scaling = false;
  Point view_offset;
  Point view_size;
  Point main_view_size;
};

// The last steps of placing the window: the panning offset and the view scaling, applied to the position
// (already mapped for seamless mode) and size.
Placement PanAndScale(const Placement& placement, const ViewState& view);

// Every coordinate multiplied by the monitor's DPI factor, truncated.
void ScaleRectsByFactor(std::vector<Rect>& rects, double factor);

// The clip rectangles as the window region takes them: with scaling on and both ratios other than 1,
// divided by the ratios; otherwise as they are.
std::vector<Rect> ViewScaledClipRects(const std::vector<Rect>& rects, const ViewState& view);

// The smallest rectangle holding all of |rects| (empty for none).
Rect BoundingRect(const std::vector<Rect>& rects);

// A floating-point coordinate truncated toward zero and kept inside the 32-bit range.
int32_t TruncateToInt32(double value);

}  // namespace hosting_geometry
