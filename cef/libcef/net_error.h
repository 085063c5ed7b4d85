// Chromium's names of network errors ("net::ERR_CONNECTION_REFUSED").
#ifndef CEF_LIBCEF_NET_ERROR_H_
#define CEF_LIBCEF_NET_ERROR_H_

#include <string>

#include "include/internal/cef_types.h"

namespace cef_standin {

std::string NetErrorText(cef_errorcode_t error);

}  // namespace cef_standin

#endif  // CEF_LIBCEF_NET_ERROR_H_
