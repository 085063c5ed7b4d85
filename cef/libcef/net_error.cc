/*
 * Maps an error code to Chromium's text for it; the list header expands into one case per known
 * error.
 */
#include "libcef/net_error.h"

namespace cef_standin {

std::string NetErrorText(cef_errorcode_t error) {
  switch (error) {
    case ERR_NONE:
      return "net::OK";
#define NET_ERROR(label, value) \
  case value:                   \
    return "net::ERR_" #label;
#include "include/base/internal/cef_net_error_list.h"
#undef NET_ERROR
    default:
      return "net::ERR_FAILED";
  }
}

}  // namespace cef_standin
