// The arithmetic of placing, scaling and clipping the instance window, and the monitor layout record. The
// layouts are built by the host simulator's own encoder, so the offsets are cross-checked too.
#include "browser/hosting_geometry.h"

#include <cmath>
#include <cstring>
#include <limits>

#include <gtest/gtest.h>

#include "hostsim/pdu.h"

namespace {

using namespace hosting_geometry;

MonitorLayoutBytes Layout(uint32_t dpi, const std::vector<hostsim::Monitor>& monitors, uint32_t word = 0) {
  const hostsim::Bytes bytes = hostsim::BuildMonitorLayout(word, dpi, monitors);
  MonitorLayoutBytes out{};
  std::memcpy(out.data(), bytes.data(), out.size());
  return out;
}

hostsim::Monitor Monitor(int32_t tl, int32_t tt, int32_t sl, int32_t st, int32_t w, int32_t h, uint16_t scale) {
  hostsim::Monitor m;
  m.target_left = tl;
  m.target_top = tt;
  m.source_left = sl;
  m.source_top = st;
  m.source_width = w;
  m.source_height = h;
  m.scale_percent = scale;
  return m;
}

void SetCount(MonitorLayoutBytes& bytes, uint32_t count) {
  std::memcpy(&bytes[kMonitorCountOffset], &count, sizeof(count));
}

ViewState Scaling(Point view_size, Point main_view_size) {
  ViewState view;
  view.scaling = true;
  view.view_size = view_size;
  view.main_view_size = main_view_size;
  return view;
}

TEST(HostingGeometryTest, ReadsTheFieldsAtTheirOffsets) {
  const MonitorLayout layout =
      ReadMonitorLayout(Layout(1, {Monitor(1, 2, 3, 4, 5, 6, 7), Monitor(-10, -20, -30, -40, 50, 60, 150)}, 0xABCD));
  EXPECT_EQ(2u, layout.monitor_count);
  EXPECT_EQ(0xABCDu, layout.layout_word);
  EXPECT_EQ(1u, layout.dpi_scaling_enabled);
  const MonitorEntry& e = layout.entries[1];
  EXPECT_EQ(-10, e.target_left);
  EXPECT_EQ(-20, e.target_top);
  EXPECT_EQ(-30, e.source_left);
  EXPECT_EQ(-40, e.source_top);
  EXPECT_EQ(50, e.source_width);
  EXPECT_EQ(60, e.source_height);
  EXPECT_EQ(150, e.scale_percent);
}

TEST(HostingGeometryTest, ViewScalingPlacesAndClipsByTheRatios) {
  // Both ratios 1/2: the window and its clip grow to twice the size.
  const ViewState both = Scaling({800, 600}, {1600, 1200});
  EXPECT_EQ((Placement{200, 200, 800, 600}), PanAndScale({100, 100, 400, 300}, both));
  EXPECT_EQ((std::vector<Rect>{{0, 0, 800, 600}}), ViewScaledClipRects({{0, 0, 400, 300}}, both));

  // Only x differs from 1: the window is scaled in x only, the clip not at all.
  const ViewState one_axis = Scaling({800, 600}, {1600, 600});
  EXPECT_EQ((Placement{200, 100, 800, 300}), PanAndScale({100, 100, 400, 300}, one_axis));
  EXPECT_EQ((std::vector<Rect>{{0, 0, 400, 300}}), ViewScaledClipRects({{0, 0, 400, 300}}, one_axis));

  // A zero on either side of a ratio makes it 1.
  EXPECT_EQ((Placement{100, 100, 400, 300}), PanAndScale({100, 100, 400, 300}, Scaling({0, 600}, {1600, 0})));
  // Scaling off: the ratios are not looked at.
  ViewState off = both;
  off.scaling = false;
  EXPECT_EQ((Placement{100, 100, 400, 300}), PanAndScale({100, 100, 400, 300}, off));
  EXPECT_EQ((std::vector<Rect>{{0, 0, 400, 300}}), ViewScaledClipRects({{0, 0, 400, 300}}, off));
}

TEST(HostingGeometryTest, PanningSubtractsTheOffsetBeforeScaling) {
  ViewState view = Scaling({800, 600}, {1600, 1200});
  view.panning = true;
  view.view_offset = {50, -20};
  EXPECT_EQ((Placement{100, 240, 800, 600}), PanAndScale({100, 100, 400, 300}, view));
  view.scaling = false;
  EXPECT_EQ((Placement{50, 120, 400, 300}), PanAndScale({100, 100, 400, 300}, view));
}

TEST(HostingGeometryTest, ScaleRectDPIFollowsTheCentreAndTheLargestShare) {
  // Monitor 0: host 0..1000 x 0..1000 at 100 %, shown at (0, 0). Monitor 1: host 1000..2000 at 150 %,
  // shown from (1000, 0).
  const MonitorLayout two = ReadMonitorLayout(
      Layout(1, {Monitor(0, 0, 0, 0, 1000, 1000, 100), Monitor(1000, 0, 1000, 0, 1000, 1000, 150)}));
  EXPECT_EQ((Rect{100, 100, 300, 200}), ScaleRectDPI({100, 100, 300, 200}, two)) << "on the 100 % monitor";
  // Centre (1200, 150) maps to (1300, 225); 200 x 100 becomes 300 x 150.
  EXPECT_EQ((Rect{1150, 150, 1450, 300}), ScaleRectDPI({1100, 100, 1300, 200}, two)) << "on the 150 % monitor";

  // A narrow 150 % monitor holds the centre, a 100 % one most of the rectangle: the centre (50, 50) maps
  // to (75, 75) and the size stays 1900 x 100.
  const MonitorLayout mixed = ReadMonitorLayout(
      Layout(1, {Monitor(0, 0, 0, 0, 100, 1000, 150), Monitor(200, 0, 100, 0, 1000, 1000, 100)}));
  EXPECT_EQ((Rect{-875, 25, 1025, 125}), ScaleRectDPI({-900, 0, 1000, 100}, mixed));

  // A centre on the edge that a 100 % and a 150 % monitor share (each monitor rectangle is a pixel wider)
  // is mapped by the later one, (1000, 150) to (1000, 225); the size follows the earlier one, which holds
  // one column more.
  EXPECT_EQ((Rect{900, 175, 1100, 275}), ScaleRectDPI({900, 100, 1100, 200}, two)) << "on the shared edge";
  // Equal shares of two monitors: the first sizes it; the centre (1001, 150) is only on the second.
  const MonitorLayout apart = ReadMonitorLayout(
      Layout(1, {Monitor(0, 0, 0, 0, 1000, 1000, 100), Monitor(1001, 0, 1001, 0, 1000, 1000, 150)}));
  EXPECT_EQ((Rect{901, 175, 1101, 275}), ScaleRectDPI({901, 100, 1101, 200}, apart)) << "equal shares";

  // Off every monitor: entry 0 maps the centre (-400, -450) to (-700, -850) and doubles the size.
  const MonitorLayout off = ReadMonitorLayout(
      Layout(1, {Monitor(100, 50, 0, 0, 1000, 1000, 200), Monitor(1000, 0, 1000, 0, 1000, 1000, 150)}));
  EXPECT_EQ((Rect{-900, -950, -500, -750}), ScaleRectDPI({-500, -500, -300, -400}, off));
}

TEST(HostingGeometryTest, ScaleRectDPILeavesTheRectangleWhenItCannotMap) {
  const Rect rect{1100, 100, 1300, 200};
  auto bytes = Layout(1, {Monitor(0, 0, 0, 0, 1000, 1000, 100), Monitor(1000, 0, 1000, 0, 1000, 1000, 150)});
  EXPECT_EQ(rect, ScaleRectDPI(rect, ReadMonitorLayout(Layout(0, {Monitor(1000, 0, 1000, 0, 1000, 1000, 150)}))))
      << "DPI scaling off";
  SetCount(bytes, 0);
  EXPECT_EQ(rect, ScaleRectDPI(rect, ReadMonitorLayout(bytes))) << "no monitors";
  EXPECT_EQ(rect, ScaleRectDPI(rect, ReadMonitorLayout(Layout(1, {Monitor(1000, 0, 1000, 0, 1000, 1000, 0)}))))
      << "scale 0";
}

TEST(HostingGeometryTest, ScaleRectDPIReadsNoMoreThanNineMonitorsAndClampsItsResults) {
  std::vector<hostsim::Monitor> nine(9, Monitor(0, 0, 5000, 5000, 10, 10, 100));
  nine[8] = Monitor(1000, 0, 0, 0, 1000, 1000, 200);
  auto bytes = Layout(1, nine);
  SetCount(bytes, 1000);
  EXPECT_EQ(9u, UsableMonitorCount(ReadMonitorLayout(bytes).monitor_count));
  // The ninth entry is read, none after it.
  EXPECT_EQ((Rect{1200, 200, 1600, 400}), ScaleRectDPI({100, 100, 300, 200}, ReadMonitorLayout(bytes)));

  // Results beyond 32 bits stay at the range's ends.
  const MonitorLayout huge = ReadMonitorLayout(
      Layout(1, {Monitor(std::numeric_limits<int32_t>::max(), 0, 0, 0, std::numeric_limits<int32_t>::max(),
                         1000, 65535)}));
  const Rect out = ScaleRectDPI({0, 0, 2000000000, 10}, huge);
  EXPECT_EQ(std::numeric_limits<int32_t>::max(), out.right);
}

TEST(HostingGeometryTest, TruncatesTowardZeroInsideThe32BitRange) {
  const struct {
    double in;
    int32_t out;
  } cases[] = {{1.9, 1}, {-1.9, -1}, {1e20, std::numeric_limits<int32_t>::max()},
               {-1e20, std::numeric_limits<int32_t>::min()}, {std::nan(""), 0}, {INFINITY, std::numeric_limits<int32_t>::max()}};
  for (const auto& c : cases) EXPECT_EQ(c.out, TruncateToInt32(c.in)) << c.in;
  // A tiny ratio does not overflow the placement.
  EXPECT_EQ(std::numeric_limits<int32_t>::max(), PanAndScale({1000, 0, 10, 10}, Scaling({1, 1}, {2000000000, 1})).x);
}

TEST(HostingGeometryTest, DpiFactorScalesEveryCoordinate) {
  std::vector<Rect> rects{{10, 20, 101, 203}, {-10, -3, 0, 1}};
  ScaleRectsByFactor(rects, 1.5);
  EXPECT_EQ((std::vector<Rect>{{15, 30, 151, 304}, {-15, -4, 0, 1}}), rects);
}

TEST(HostingGeometryTest, BoundingRectSpansAllRectangles) {
  EXPECT_EQ((Rect{0, -5, 300, 90}), BoundingRect({{10, 10, 20, 20}, {0, 50, 300, 90}, {100, -5, 110, 0}}));
  EXPECT_EQ(Rect{}, BoundingRect({}));
}

TEST(HostingGeometryTest, MonitorLayoutChangeTest) {
  const auto first = Layout(1, {Monitor(0, 0, 0, 0, 1000, 1000, 100), Monitor(1000, 0, 1000, 0, 800, 600, 150)}, 7);
  const MonitorLayoutBytes none{};
  EXPECT_FALSE(MonitorLayoutChanged(none, first)) << "the first layout is no change";
  EXPECT_FALSE(MonitorLayoutChanged(first, first));

  auto entry = first;
  entry[kEntriesOffset + kMonitorEntrySize + kScalePercentOffset] = 125;
  EXPECT_TRUE(MonitorLayoutChanged(first, entry)) << "a changed entry";
  auto word = Layout(1, {Monitor(0, 0, 0, 0, 1000, 1000, 100), Monitor(1000, 0, 1000, 0, 800, 600, 150)}, 8);
  EXPECT_TRUE(MonitorLayoutChanged(first, word)) << "the layout word";
  auto dpi = Layout(0, {Monitor(0, 0, 0, 0, 1000, 1000, 100), Monitor(1000, 0, 1000, 0, 800, 600, 150)}, 7);
  EXPECT_TRUE(MonitorLayoutChanged(first, dpi)) << "the DPI switch";
  EXPECT_TRUE(MonitorLayoutChanged(first, Layout(1, {Monitor(0, 0, 0, 0, 1000, 1000, 100)}, 7))) << "the count";

  auto ignored = first;
  ignored[12] = 0xFF;                                             // bytes 12..19
  ignored[kEntriesOffset + 2 * kMonitorEntrySize] = 0xFF;         // an unused entry
  EXPECT_FALSE(MonitorLayoutChanged(first, ignored));

  // A count beyond the record compares the nine entries it holds.
  auto big = first;
  SetCount(big, 50);
  auto big_changed = big;
  big_changed[kMonitorLayoutSize - 1] = 0x5A;
  EXPECT_FALSE(MonitorLayoutChanged(big, big));
  EXPECT_TRUE(MonitorLayoutChanged(big, big_changed));
}

}  // namespace
