// Small exported functions: time conversions, version, thread ids, logging.
#include <windows.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "include/base/cef_logging.h"
#include "include/cef_version_info.h"
#include "include/internal/cef_thread_internal.h"
#include "include/internal/cef_time.h"

namespace {

// Microseconds between 1601-01-01 and 1970-01-01.
constexpr int64_t kUnixEpochMicros = 11644473600LL * 1000000LL;

// Fills the whole structure first and then judges the original ints, since a negative field cast
// to WORD would turn into a large positive number. The day check is coarse: 31 February passes
// here and is refused later by SystemTimeToFileTime.
bool ToSystemTime(const cef_time_t& t, SYSTEMTIME* st) {
  st->wYear = static_cast<WORD>(t.year);
  st->wMonth = static_cast<WORD>(t.month);
  st->wDayOfWeek = static_cast<WORD>(t.day_of_week);
  st->wDay = static_cast<WORD>(t.day_of_month);
  st->wHour = static_cast<WORD>(t.hour);
  st->wMinute = static_cast<WORD>(t.minute);
  st->wSecond = static_cast<WORD>(t.second);
  st->wMilliseconds = static_cast<WORD>(t.millisecond);
  return t.year >= 1601 && t.month >= 1 && t.month <= 12 &&
         t.day_of_month >= 1 && t.day_of_month <= 31;
}

// Microseconds since 1601 of |t|, false if it is not a valid time.
bool ToMicros(const cef_time_t& t, int64_t* micros) {
  SYSTEMTIME st;
  FILETIME ft;
  if (!ToSystemTime(t, &st) || !SystemTimeToFileTime(&st, &ft))
    return false;
  // FILETIME counts 100-nanosecond ticks in two 32-bit halves; they are joined here and divided by
  // 10 to get microseconds.
  ULARGE_INTEGER value;
  value.LowPart = ft.dwLowDateTime;
  value.HighPart = ft.dwHighDateTime;
  *micros = static_cast<int64_t>(value.QuadPart / 10);
  return true;
}

bool FromMicros(int64_t micros, cef_time_t* t) {
  // Checks the output pointer on behalf of the exported functions that pass theirs straight
  // through. Negative input would be a time before 1601, which is refused.
  if (!t || micros < 0)
    return false;
  ULARGE_INTEGER value;
  value.QuadPart = static_cast<ULONGLONG>(micros) * 10;
  FILETIME ft;
  ft.dwLowDateTime = value.LowPart;
  ft.dwHighDateTime = value.HighPart;
  SYSTEMTIME st;
  if (!FileTimeToSystemTime(&ft, &st))
    return false;
  t->year = st.wYear;
  t->month = st.wMonth;
  t->day_of_week = st.wDayOfWeek;
  t->day_of_month = st.wDay;
  t->hour = st.wHour;
  t->minute = st.wMinute;
  t->second = st.wSecond;
  // Anything finer than a millisecond is lost: 1234567 microseconds ends as 1 second and 234
  // milliseconds.
  t->millisecond = st.wMilliseconds;
  return true;
}

// The current UTC time on the same 1601 scale that FromMicros expects.
int64_t NowMicros() {
  FILETIME ft;
  GetSystemTimeAsFileTime(&ft);
  ULARGE_INTEGER value;
  value.LowPart = ft.dwLowDateTime;
  value.HighPart = ft.dwHighDateTime;
  return static_cast<int64_t>(value.QuadPart / 10);
}

}  // namespace

extern "C" {

int cef_time_to_timet(const cef_time_t* cef_time, time_t* time) {
  int64_t micros = 0;
  if (!cef_time || !time || !ToMicros(*cef_time, &micros))
    return 0;
  *time = static_cast<time_t>((micros - kUnixEpochMicros) / 1000000);
  return 1;
}

// The bool result becomes 1 or 0. Times before 1601 give a negative sum and fail.
int cef_time_from_timet(time_t time, cef_time_t* cef_time) {
  return FromMicros(kUnixEpochMicros + static_cast<int64_t>(time) * 1000000,
                    cef_time);
}

// Milliseconds survive as the fraction: 1970-01-01 00:00:01.500 gives 1.5.
int cef_time_to_doublet(const cef_time_t* cef_time, double* time) {
  int64_t micros = 0;
  if (!cef_time || !time || !ToMicros(*cef_time, &micros))
    return 0;
  // The null time (1601) stands for "no time" and converts to 0, as in base.
  *time = micros == 0 ? 0.0
                      : static_cast<double>(micros - kUnixEpochMicros) / 1e6;
  return 1;
}

int cef_time_from_doublet(double time, cef_time_t* cef_time) {
  // base::Time keeps 0 (and NaN) as the null time.
  if (time == 0 || std::isnan(time))
    return FromMicros(0, cef_time);
  // Rounding matters because 1.001 * 1e6 lands just below 1001000; cutting it off would give
  // 1000999 and lose the millisecond in FromMicros.
  return FromMicros(
      kUnixEpochMicros + static_cast<int64_t>(std::llround(time * 1e6)),
      cef_time);
}

int cef_time_now(cef_time_t* cef_time) {
  return FromMicros(NowMicros(), cef_time);
}

// Keeps the microseconds that cef_time_now loses by going through cef_time_t.
cef_basetime_t cef_basetime_now(void) {
  return cef_basetime_t{NowMicros()};
}

int cef_time_delta(const cef_time_t* cef_time1, const cef_time_t* cef_time2,
                   long long* delta) {
  // The result is the second time minus the first, in milliseconds: 10:00:00.000 and 10:00:01.250
  // give 1250, and swapping them gives -1250.
  int64_t a = 0, b = 0;
  if (!cef_time1 || !cef_time2 || !delta || !ToMicros(*cef_time1, &a) ||
      !ToMicros(*cef_time2, &b)) {
    return 0;
  }
  *delta = (b - a) / 1000;
  return 1;
}

int cef_time_to_basetime(const cef_time_t* from, cef_basetime_t* to) {
  int64_t micros = 0;
  if (!from || !to || !ToMicros(*from, &micros))
    return 0;
  // Both sides count microseconds from 1601, so no epoch shift is needed.
  to->val = micros;
  return 1;
}

int cef_time_from_basetime(const cef_basetime_t from, cef_time_t* to) {
  return FromMicros(from.val, to);
}

int cef_version_info(int entry) {
  switch (entry) {
    case 0: return CEF_VERSION_MAJOR;
    case 1: return CEF_VERSION_MINOR;
    case 2: return CEF_VERSION_PATCH;
    case 3: return CEF_COMMIT_NUMBER;
    case 4: return CHROME_VERSION_MAJOR;
    case 5: return CHROME_VERSION_MINOR;
    case 6: return CHROME_VERSION_BUILD;
    case 7: return CHROME_VERSION_PATCH;
    default: return 0;
  }
}

void cef_version_info_all(int* cef_version_major, int* cef_version_minor,
                          int* cef_version_patch, int* cef_commit_number,
                          int* chrome_version_major, int* chrome_version_minor,
                          int* chrome_version_build,
                          int* chrome_version_patch) {
  // The order must match the case numbers in cef_version_info, because the loop uses the array
  // position as the entry number.
  int* entries[] = {cef_version_major,    cef_version_minor,
                    cef_version_patch,    cef_commit_number,
                    chrome_version_major, chrome_version_minor,
                    chrome_version_build, chrome_version_patch};
  for (int i = 0; i < 8; ++i) {
    // Callers may pass null for the parts they do not need.
    if (entries[i])
      *entries[i] = cef_version_info(i);
  }
}

cef_platform_thread_id_t cef_get_current_platform_thread_id(void) {
  return GetCurrentThreadId();
}

cef_platform_thread_handle_t cef_get_current_platform_thread_handle(void) {
  // The thread id serves as the handle too, so there is nothing for the caller to close.
  return GetCurrentThreadId();
}

}  // extern "C"

namespace cef_logging {

LogMessage::LogMessage(const char* file, int line, LogSeverity severity)
    : severity_(severity) {
  static const char* const kNames[] = {"INFO", "WARNING", "ERROR", "FATAL"};
  // Negative severities share one name, and values above 3 are capped so that the index stays
  // inside the table.
  const char* name = severity < 0 ? "VERBOSE" : kNames[severity > 3 ? 3 : severity];
  // Moves past each slash or backslash, so "a\b/c.cc" ends as "c.cc" and a path without separators
  // is used whole.
  const char* base = file;
  for (const char* p = file; *p; ++p) {
    if (*p == '/' || *p == '\\')
      base = p + 1;
  }
  stream_ << "[" << name << ":" << base << "(" << line << ")] ";
}

// The message is sent out here, after everything streamed into the object has been collected.
LogMessage::~LogMessage() {
  stream_ << "\n";
  const std::string text = stream_.str();
  OutputDebugStringA(text.c_str());
  // The debugger output gets every message, stderr only errors and worse.
  if (severity_ >= LOGGING_ERROR)
    std::fputs(text.c_str(), stderr);
  // Comes last so that a fatal message has been written before the process ends.
  if (severity_ >= LOGGING_FATAL)
    std::abort();
}

}  // namespace cef_logging
