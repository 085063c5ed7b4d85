// What Chromium's network stack learns from a TLS handshake that WinHTTP
// does not hand over: Wine's WinHTTP fails a handshake with a certificate it
// does not trust as ERROR_WINHTTP_SECURE_CHANNEL_ERROR, without flags and
// without the server's certificate. The probe makes the handshake again
// (schannel, manual validation: no HTTP request reaches the server), takes
// the certificate and verifies it as WinHTTP would.
#ifndef CEF_LIBCEF_CERTIFICATE_PROBE_H_
#define CEF_LIBCEF_CERTIFICATE_PROBE_H_

#include <windows.h>

#include <winhttp.h>

#include <cstdint>
#include <string>
#include <vector>

#include "include/internal/cef_types.h"

namespace cef_standin {

// The server certificate (DER) of |host|:|port|; empty when no handshake
// completes within |timeout_ms|.
std::vector<uint8_t> FetchServerCertificate(const std::wstring& host,
                                            INTERNET_PORT port,
                                            DWORD timeout_ms);

// Chromium's error for |der| as the certificate of |host| (ERR_NONE when the
// chain and the name verify), with the matching status bit.
cef_errorcode_t VerifyServerCertificate(const std::vector<uint8_t>& der,
                                        const std::wstring& host,
                                        cef_cert_status_t* cert_status);

}  // namespace cef_standin

#endif  // CEF_LIBCEF_CERTIFICATE_PROBE_H_
