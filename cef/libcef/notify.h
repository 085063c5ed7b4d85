// Calls into client code from a noexcept frame: an exception that escapes a
// handler ends the process (std::terminate), as at CEF's C boundary.
#ifndef CEF_LIBCEF_NOTIFY_H_
#define CEF_LIBCEF_NOTIFY_H_

#include <utility>

namespace cef_standin {

template <typename F>
auto Notify(F&& call) noexcept -> decltype(call()) {
  return std::forward<F>(call)();
}

}  // namespace cef_standin

#endif  // CEF_LIBCEF_NOTIFY_H_
