// Runs a piece of work so that no exception leaves it: for the bodies of CEF callbacks and tasks and of
// window procedures, across which no exception may pass.
#pragma once

#include <exception>

// Traces an exception caught at `site` ("Class::Method"); `what` is null for one that is no std::exception.
void TraceCaughtException(const char* site, const char* what) noexcept;

// Answers what `body` returns, or `fallback` after an exception, which is traced.
template <typename R, typename Body>
R Guarded(const char* site, R fallback, Body&& body) noexcept {
  try {
    return body();
  } catch (const std::exception& e) {
    TraceCaughtException(site, e.what());
  } catch (...) {
    TraceCaughtException(site, nullptr);
  }
  return fallback;
}

template <typename Body>
void Guarded(const char* site, Body&& body) noexcept {
  Guarded(site, 0, [&] {
    body();
    return 0;
  });
}
