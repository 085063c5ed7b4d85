// CefTime and CefBaseTime.
#ifndef CEF_INCLUDE_INTERNAL_CEF_TIME_WRAPPERS_H_
#define CEF_INCLUDE_INTERNAL_CEF_TIME_WRAPPERS_H_
#pragma once

#include <cstring>

#include "include/internal/cef_time.h"

// Gives the C time structures constructors and conversions that forward to the cef_time functions.
// The classes add no fields, so their this pointers can be passed straight to those functions, and
// both start zeroed. CefTime holds calendar fields and CefBaseTime a single microsecond count,
// with conversions both ways.
class CefBaseTime : public cef_basetime_t {
 public:
  CefBaseTime() : cef_basetime_t{} {}
  CefBaseTime(const cef_basetime_t& value) : cef_basetime_t(value) {}

  static CefBaseTime Now() { return cef_basetime_now(); }
};

class CefTime : public cef_time_t {
 public:
  CefTime() : cef_time_t{} {}
  CefTime(const cef_time_t& r) : cef_time_t(r) {}
  explicit CefTime(time_t r) : cef_time_t{} { SetTimeT(r); }
  explicit CefTime(const CefBaseTime& r) : cef_time_t{} { cef_time_from_basetime(r, this); }

  // Implicit, while the constructor for the opposite direction is explicit, so a CefTime can be
  // passed wherever a CefBaseTime is expected.
  operator CefBaseTime() const {
    CefBaseTime result;
    cef_time_to_basetime(this, &result);
    return result;
  }

  void SetTimeT(time_t r) { cef_time_from_timet(r, this); }
  time_t GetTimeT() const {
    time_t time = 0;
    cef_time_to_timet(this, &time);
    return time;
  }

  // Seconds since the Unix epoch with fractions.
  void SetDoubleT(double r) { cef_time_from_doublet(r, this); }
  // Keeps the milliseconds that GetTimeT() cannot hold: half a second past the epoch reads 0.5
  // here.
  double GetDoubleT() const {
    double time = 0;
    cef_time_to_doublet(this, &time);
    return time;
  }

  void Now() { cef_time_now(this); }

  // Milliseconds from this time to |other|.
  long long Delta(const CefTime& other) const {
    long long delta = 0;
    cef_time_delta(this, &other, &delta);
    return delta;
  }
};

#endif  // CEF_INCLUDE_INTERNAL_CEF_TIME_WRAPPERS_H_
