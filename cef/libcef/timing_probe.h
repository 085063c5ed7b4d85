// Time stamps of a navigation's first steps for the benchmark: with CEF_STANDIN_TIMING naming a file
// mapping, the latest LoadURL call and OnBeforeBrowse call and return are written there as
// QueryPerformanceCounter values (the counter is one clock for every process). Not part of CEF.
#ifndef CEF_LIBCEF_TIMING_PROBE_H_
#define CEF_LIBCEF_TIMING_PROBE_H_

namespace cef_standin {

enum class TimingPoint { kLoadUrl = 0, kBeforeBrowseCalled = 1, kBeforeBrowseReturned = 2 };

// Stamps the point now; nothing without the variable.
void StampTiming(TimingPoint point);

}  // namespace cef_standin

#endif  // CEF_LIBCEF_TIMING_PROBE_H_
