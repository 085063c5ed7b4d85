// The effective DPI of a monitor, from GetDpiForMonitor. Replaceable for tests: Wine answers 96 for every
// monitor.
#pragma once

#include <windows.h>

// True with the monitor's horizontal DPI in |dpi_x|; false when it is unknown.
using MonitorDpiSource = bool (*)(HMONITOR monitor, UINT* dpi_x);

bool GetMonitorDpiX(HMONITOR monitor, UINT* dpi_x);
// Null restores the system's answer.
void SetMonitorDpiSourceForTesting(MonitorDpiSource source);
