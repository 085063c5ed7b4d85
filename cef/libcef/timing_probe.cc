#include "libcef/timing_probe.h"

#include <windows.h>

#include <cstdint>

namespace cef_standin {
namespace {

// The mapping's layout, shared with the benchmark: one 64-bit counter value per point.
constexpr int kPoints = 3;

volatile int64_t* OpenProbe() {
  wchar_t name[128];
  const DWORD length = GetEnvironmentVariableW(L"CEF_STANDIN_TIMING", name, 128);
  if (length == 0 || length >= 128)
    return nullptr;
  HANDLE mapping = OpenFileMappingW(FILE_MAP_WRITE, FALSE, name);
  if (!mapping)
    return nullptr;
  // The view lives as long as the process.
  void* view = MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, kPoints * sizeof(int64_t));
  CloseHandle(mapping);
  return static_cast<volatile int64_t*>(view);
}

}  // namespace

void StampTiming(TimingPoint point) {
  static volatile int64_t* const probe = OpenProbe();
  if (!probe)
    return;
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  probe[static_cast<int>(point)] = now.QuadPart;
}

}  // namespace cef_standin
