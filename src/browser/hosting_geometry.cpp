/*
 * Turns rectangles in the host's coordinates into those of the hosted window. ReadMonitorLayout
 * decodes the raw record, ScaleRectDPI moves and resizes a rectangle through the decoded monitors,
 * and PanAndScale and ViewScaledClipRects apply the view's offset and ratios. No state is kept
 * between calls. Sums are done in 64 bits or floating point and brought back through
 * TruncateToInt32, so extreme coordinates are clamped instead of overflowing.
 */
#include "browser/hosting_geometry.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace hosting_geometry {
namespace {

// Puts the value together lowest byte first, so neither the processor's byte order nor the
// alignment of |p| matters.
uint32_t ReadU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

int32_t ReadI32(const uint8_t* p) {
  return static_cast<int32_t>(ReadU32(p));
}

uint16_t ReadU16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}

// The monitor's rectangle in host coordinates: one pixel wider and taller than its width and height.
struct MonitorRect {
  int64_t left, top, right, bottom;
};

// Widened before adding, as left plus width can pass the 32-bit range. A left of 0 and a width of
// 1920 give a right of 1921, which the centre test excludes, so monitors side by side overlap by
// one pixel.
MonitorRect MonitorRectOf(const MonitorEntry& e) {
  return {e.source_left, e.source_top, int64_t{e.source_left} + e.source_width + 1,
          int64_t{e.source_top} + e.source_height + 1};
}

struct Centre {
  int64_t x, y;
};

// Scales the distance from the source corner, then adds the target corner: with source left 1920,
// target left 2880 and 150 percent, x 2020 becomes 100 * 1.5 + 2880 = 3030.
Centre MapCentre(const Centre& c, const MonitorEntry& e) {
  const double s = e.scale_percent / 100.0;
  return {TruncateToInt32((c.x - e.source_left) * s + e.target_left),
          TruncateToInt32((c.y - e.source_top) * s + e.target_top)};
}

}  // namespace

int32_t TruncateToInt32(double value) {
  // The clamp would let NaN through, and converting NaN to an integer is undefined. Other values
  // are cut: -2.7 gives -2, and 3e9 gives 2147483647.
  if (std::isnan(value)) return 0;
  constexpr double kLow = std::numeric_limits<int32_t>::min();
  constexpr double kHigh = std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(std::trunc(std::clamp(value, kLow, kHigh)));
}

MonitorLayout ReadMonitorLayout(const MonitorLayoutBytes& bytes) {
  MonitorLayout layout;
  layout.monitor_count = ReadU32(&bytes[kMonitorCountOffset]);
  layout.layout_word = ReadU32(&bytes[kLayoutWordOffset]);
  layout.dpi_scaling_enabled = ReadU32(&bytes[kDpiScalingEnabledOffset]);
  for (size_t i = 0; i < kMonitorEntryCount; ++i) {
    const uint8_t* entry = &bytes[kEntriesOffset + i * kMonitorEntrySize];
    MonitorEntry& e = layout.entries[i];
    e.target_left = ReadI32(entry + kTargetLeftOffset);
    e.target_top = ReadI32(entry + kTargetTopOffset);
    e.source_left = ReadI32(entry + kSourceLeftOffset);
    e.source_top = ReadI32(entry + kSourceTopOffset);
    e.source_width = ReadI32(entry + kSourceWidthOffset);
    e.source_height = ReadI32(entry + kSourceHeightOffset);
    e.scale_percent = ReadU16(entry + kScalePercentOffset);
  }
  return layout;
}

uint32_t UsableMonitorCount(uint32_t monitor_count) {
  return std::min<uint32_t>(monitor_count, kMonitorEntryCount);
}

bool MonitorLayoutChanged(const MonitorLayoutBytes& stored, const MonitorLayoutBytes& incoming) {
  const MonitorLayout old_layout = ReadMonitorLayout(stored);
  if (old_layout.monitor_count == 0) return false;
  const MonitorLayout new_layout = ReadMonitorLayout(incoming);
  if (old_layout.monitor_count != new_layout.monitor_count || old_layout.layout_word != new_layout.layout_word ||
      old_layout.dpi_scaling_enabled != new_layout.dpi_scaling_enabled) {
    return true;
  }
  // Compares raw bytes, including entry fields that ReadMonitorLayout skips: 144 bytes from offset
  // 20 for 2 monitors. Changes in unused entries don't count.
  const size_t used = UsableMonitorCount(old_layout.monitor_count) * kMonitorEntrySize;
  return std::memcmp(&stored[kEntriesOffset], &incoming[kEntriesOffset], used) != 0;
}

// For example, take {100, 100, 300, 200} on a monitor with both corners at 0,0 and 150 percent:
// the centre 200,150 maps to 300,225, the size 200 by 100 becomes 300 by 150, and the result is
// {150, 150, 450, 300}.
Rect ScaleRectDPI(const Rect& rect, const MonitorLayout& layout) {
  if (layout.dpi_scaling_enabled == 0) return rect;
  const uint32_t count = UsableMonitorCount(layout.monitor_count);
  // Without monitors there is nothing to map to.
  if (count == 0) return rect;
  const int64_t width = int64_t{rect.right} - rect.left;
  const int64_t height = int64_t{rect.bottom} - rect.top;
  const Centre centre{rect.left + width / 2, rect.top + height / 2};

  bool centre_found = false;
  Centre new_centre{};
  size_t best = 0;
  int64_t best_area = 0;
  for (size_t i = 0; i < count; ++i) {
    const MonitorEntry& e = layout.entries[i];
    const MonitorRect m = MonitorRectOf(e);
    // The loop goes on after a match, so where monitors overlap the last one holding the centre
    // wins.
    if (centre.x >= m.left && centre.x < m.right && centre.y >= m.top && centre.y < m.bottom) {
      new_centre = MapCentre(centre, e);
      centre_found = true;
    }
    const int64_t left = std::max<int64_t>(m.left, rect.left);
    const int64_t top = std::max<int64_t>(m.top, rect.top);
    const int64_t right = std::min<int64_t>(m.right, rect.right);
    const int64_t bottom = std::min<int64_t>(m.bottom, rect.bottom);
    if (left < right && top < bottom) {
      const int64_t area = (right - left) * (bottom - top);
      // Strictly greater, so on equal areas the earlier monitor stays; if none overlaps the
      // rectangle, the first entry sets the size.
      if (area > best_area) {
        best_area = area;
        best = i;
      }
    }
  }
  const MonitorEntry& sizing = layout.entries[best];
  // A scale of 0 would make the window 0 by 0.
  if (sizing.scale_percent == 0) return rect;
  const double s = sizing.scale_percent / 100.0;
  const int64_t new_width = TruncateToInt32(width * s);
  const int64_t new_height = TruncateToInt32(height * s);
  // A centre outside the monitors moves with the one that sets the size.
  if (!centre_found) new_centre = MapCentre(centre, sizing);

  const int64_t left = new_centre.x - new_width / 2;
  const int64_t top = new_centre.y - new_height / 2;
  return {TruncateToInt32(static_cast<double>(left)), TruncateToInt32(static_cast<double>(top)),
          TruncateToInt32(static_cast<double>(left + new_width)), TruncateToInt32(static_cast<double>(top + new_height))};
}

float ViewScaleRatio(int32_t view_size, int32_t main_view_size) {
  // Callers divide by the ratio, so 1 leaves their values as they are where 0 would break the
  // division.
  if (view_size == 0 || main_view_size == 0) return 1.0f;
  return static_cast<float>(view_size) / static_cast<float>(main_view_size);
}

// Panning comes first, so the offset is in unscaled units: x 500, offset 100 and a view of 800
// over a main view of 1600 give (500 - 100) / 0.5 = 800.
Placement PanAndScale(const Placement& placement, const ViewState& view) {
  Placement out = placement;
  if (view.panning) {
    out.x = TruncateToInt32(static_cast<double>(int64_t{out.x} - view.view_offset.x));
    out.y = TruncateToInt32(static_cast<double>(int64_t{out.y} - view.view_offset.y));
  }
  if (view.scaling) {
    const float ratio_x = ViewScaleRatio(view.view_size.x, view.main_view_size.x);
    const float ratio_y = ViewScaleRatio(view.view_size.y, view.main_view_size.y);
    out.x = TruncateToInt32(static_cast<float>(out.x) / ratio_x);
    out.y = TruncateToInt32(static_cast<float>(out.y) / ratio_y);
    out.width = TruncateToInt32(static_cast<float>(out.width) / ratio_x);
    out.height = TruncateToInt32(static_cast<float>(out.height) / ratio_y);
  }
  return out;
}

// Scales edges, not sizes, so rectangles that share an edge still share it, though widths may
// round: 1 to 4 at 1.5 becomes 1 to 6.
void ScaleRectsByFactor(std::vector<Rect>& rects, double factor) {
  for (Rect& r : rects) {
    r.left = TruncateToInt32(r.left * factor);
    r.top = TruncateToInt32(r.top * factor);
    r.right = TruncateToInt32(r.right * factor);
    r.bottom = TruncateToInt32(r.bottom * factor);
  }
}

std::vector<Rect> ViewScaledClipRects(const std::vector<Rect>& rects, const ViewState& view) {
  if (!view.scaling) return rects;
  const float ratio_x = ViewScaleRatio(view.view_size.x, view.main_view_size.x);
  const float ratio_y = ViewScaleRatio(view.view_size.y, view.main_view_size.y);
  if (ratio_x == 1.0f || ratio_y == 1.0f) return rects;
  std::vector<Rect> out;
  out.reserve(rects.size());
  for (const Rect& r : rects) {
    out.push_back({TruncateToInt32(static_cast<float>(r.left) / ratio_x),
                   TruncateToInt32(static_cast<float>(r.top) / ratio_y),
                   TruncateToInt32(static_cast<float>(r.right) / ratio_x),
                   TruncateToInt32(static_cast<float>(r.bottom) / ratio_y)});
  }
  return out;
}

Rect BoundingRect(const std::vector<Rect>& rects) {
  if (rects.empty()) return {};
  // Starting from an all-zero rectangle would pull the origin into the bounds. {10, 10, 20, 20}
  // and {15, 5, 40, 12} give {10, 5, 40, 20}.
  Rect bounds = rects.front();
  for (const Rect& r : rects) {
    bounds.left = std::min(bounds.left, r.left);
    bounds.top = std::min(bounds.top, r.top);
    bounds.right = std::max(bounds.right, r.right);
    bounds.bottom = std::max(bounds.bottom, r.bottom);
  }
  return bounds;
}

}  // namespace hosting_geometry
