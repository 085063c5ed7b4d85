#include "foundation/guarded.h"

#include "foundation/trace.h"

NUV_TRACE_FILE("guarded.cpp")

void TraceCaughtException(const char* site, const char* what) noexcept {
  try {
    TRACE_ERROR(site, what ? what : "unknown exception");
  } catch (...) {
    // Tracing itself must not throw out of a guarded body.
  }
}
