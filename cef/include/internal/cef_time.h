// Time structures and the conversion functions of libcef.
#ifndef CEF_INCLUDE_INTERNAL_CEF_TIME_H_
#define CEF_INCLUDE_INTERNAL_CEF_TIME_H_
#pragma once

#include <stdint.h>
#include <time.h>

#include "include/internal/cef_export.h"

#ifdef __cplusplus
extern "C" {
#endif

// Microseconds since 1 January 1601 UTC (Windows epoch), as base::Time.
typedef struct _cef_basetime_t {
  int64_t val;
} cef_basetime_t;

// Calendar time in UTC.
typedef struct _cef_time_t {
  int year;          // Four or five digit year "2007" (1601 to 30827 on Windows)
  int month;         // 1-based month (values 1 = January, etc.)
  int day_of_week;   // 0-based day of week (0 = Sunday, etc.)
  int day_of_month;  // 1-based day of month (1-31)
  int hour;          // Hour within the current day (0-23)
  int minute;        // Minute within the current hour (0-59)
  int second;        // Second within the current minute (0-59 plus leap seconds)
  int millisecond;   // Milliseconds within the current second (0-999)
} cef_time_t;

// Each answers 1 on success.
CEF_EXPORT int cef_time_to_timet(const cef_time_t* cef_time, time_t* time);
CEF_EXPORT int cef_time_from_timet(time_t time, cef_time_t* cef_time);
CEF_EXPORT int cef_time_to_doublet(const cef_time_t* cef_time, double* time);
CEF_EXPORT int cef_time_from_doublet(double time, cef_time_t* cef_time);
CEF_EXPORT int cef_time_now(cef_time_t* cef_time);
CEF_EXPORT cef_basetime_t cef_basetime_now(void);
CEF_EXPORT int cef_time_delta(const cef_time_t* cef_time1,
                              const cef_time_t* cef_time2,
                              long long* delta);
CEF_EXPORT int cef_time_to_basetime(const cef_time_t* from, cef_basetime_t* to);
CEF_EXPORT int cef_time_from_basetime(const cef_basetime_t from,
                                      cef_time_t* to);

#ifdef __cplusplus
}
#endif

#endif  // CEF_INCLUDE_INTERNAL_CEF_TIME_H_
