// LOG, CHECK and DCHECK in the manner of Chromium's base/logging.h. Messages go
// to OutputDebugString; FATAL messages and failed CHECKs end the process.
#ifndef CEF_INCLUDE_BASE_CEF_LOGGING_H_
#define CEF_INCLUDE_BASE_CEF_LOGGING_H_
#pragma once

#include <sstream>

namespace cef_logging {

// Builds log and assertion statements out of a temporary LogMessage whose stream collects the
// text. The macros wrap that temporary in a conditional expression, so when the condition is false
// neither the message object nor the streamed operands are evaluated. The temporary dies at the
// end of the full statement, after the last <<, and its destructor then writes the complete
// message.
typedef int LogSeverity;
constexpr LogSeverity LOGGING_VERBOSE = -1;
constexpr LogSeverity LOGGING_INFO = 0;
constexpr LogSeverity LOGGING_WARNING = 1;
constexpr LogSeverity LOGGING_ERROR = 2;
constexpr LogSeverity LOGGING_FATAL = 3;

#if defined(NDEBUG)
// A constant rather than an #ifdef around the macros, so that debug-only conditions are still
// compiled, and their names count as used, in builds that skip them.
constexpr bool kDCheckIsOn = false;
#else
constexpr bool kDCheckIsOn = true;
#endif

// Writes the message when it goes out of scope.
class LogMessage {
 public:
  LogMessage(const char* file, int line, LogSeverity severity);
  LogMessage(const LogMessage&) = delete;
  LogMessage& operator=(const LogMessage&) = delete;
  ~LogMessage();

  // Returns an lvalue, which lets << be applied to a temporary LogMessage.
  std::ostream& stream() { return stream_; }

 private:
  LogSeverity severity_;
  std::ostringstream stream_;
};

// Lets the conditional stream macros below be expressions of type void.
struct LogMessageVoidify {
  // The & operator binds more loosely than << and more tightly than ?:, so the text is streamed
  // first and the result then becomes void, matching the (void)0 branch.
  void operator&(std::ostream&) {}
};

}  // namespace cef_logging

#define CEF_LOG_SEVERITY_VERBOSE ::cef_logging::LOGGING_VERBOSE
#define CEF_LOG_SEVERITY_INFO ::cef_logging::LOGGING_INFO
#define CEF_LOG_SEVERITY_WARNING ::cef_logging::LOGGING_WARNING
#define CEF_LOG_SEVERITY_ERROR ::cef_logging::LOGGING_ERROR
#define CEF_LOG_SEVERITY_FATAL ::cef_logging::LOGGING_FATAL
// Fatal where DCHECKs are on, an ordinary error elsewhere.
#define CEF_LOG_SEVERITY_DFATAL                                \
  (::cef_logging::kDCheckIsOn ? ::cef_logging::LOGGING_FATAL \
                              : ::cef_logging::LOGGING_ERROR)

// Token pasting keeps <windows.h>'s ERROR macro out of LOG(ERROR).
#define CEF_LOG_STREAM(severity)                                          \
  ::cef_logging::LogMessage(__FILE__, __LINE__, CEF_LOG_SEVERITY_##severity) \
      .stream()
#define CEF_LAZY_STREAM(stream, condition) \
  !(condition) ? (void)0 : ::cef_logging::LogMessageVoidify() & (stream)

#define LOG(severity) CEF_LAZY_STREAM(CEF_LOG_STREAM(severity), true)
#define LOG_IF(severity, condition) \
  CEF_LAZY_STREAM(CEF_LOG_STREAM(severity), (condition))
#define VLOG(level) CEF_LAZY_STREAM(CEF_LOG_STREAM(VERBOSE), false)
#define DLOG(severity) \
  CEF_LAZY_STREAM(CEF_LOG_STREAM(severity), ::cef_logging::kDCheckIsOn)
#define DLOG_IF(severity, condition) \
  CEF_LAZY_STREAM(CEF_LOG_STREAM(severity), \
                  ::cef_logging::kDCheckIsOn && (condition))

// The trailing << lets callers add their own text, as in CHECK(p) << "details".
#define CHECK(condition) \
  CEF_LAZY_STREAM(CEF_LOG_STREAM(FATAL), !(condition)) << "Check failed: " #condition ". "
// With kDCheckIsOn false the && stops early and the condition is not evaluated, so it must have no
// side effects the program relies on.
#define DCHECK(condition)                                                  \
  CEF_LAZY_STREAM(CEF_LOG_STREAM(FATAL),                                   \
                  ::cef_logging::kDCheckIsOn && !(condition))              \
      << "Check failed: " #condition ". "

// The comparison forms report the expression text, not the values of the operands.
#define CHECK_EQ(a, b) CHECK((a) == (b))
#define CHECK_NE(a, b) CHECK((a) != (b))
#define CHECK_LE(a, b) CHECK((a) <= (b))
#define CHECK_LT(a, b) CHECK((a) < (b))
#define CHECK_GE(a, b) CHECK((a) >= (b))
#define CHECK_GT(a, b) CHECK((a) > (b))
#define DCHECK_EQ(a, b) DCHECK((a) == (b))
#define DCHECK_NE(a, b) DCHECK((a) != (b))
#define DCHECK_LE(a, b) DCHECK((a) <= (b))
#define DCHECK_LT(a, b) DCHECK((a) < (b))
#define DCHECK_GE(a, b) DCHECK((a) >= (b))
#define DCHECK_GT(a, b) DCHECK((a) > (b))

#define NOTREACHED() DCHECK(false)
#define NOTIMPLEMENTED() LOG(ERROR) << "Not implemented: " << __func__

#endif  // CEF_INCLUDE_BASE_CEF_LOGGING_H_
