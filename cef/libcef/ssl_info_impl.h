// CefSSLInfo and CefX509Certificate over a server certificate's DER bytes.
#ifndef CEF_LIBCEF_SSL_INFO_IMPL_H_
#define CEF_LIBCEF_SSL_INFO_IMPL_H_

#include <cstdint>
#include <vector>

#include "include/cef_ssl_info.h"

namespace cef_standin {

// Holds one certificate as bytes and works out its fields on request. As the bytes are const,
// repeated calls read the same data and no lock is needed around them.
class CefX509CertificateImpl : public CefX509Certificate {
 public:
  explicit CefX509CertificateImpl(std::vector<uint8_t> der);

  // CefX509Certificate methods:
  CefRefPtr<CefX509CertPrincipal> GetSubject() override;
  CefRefPtr<CefX509CertPrincipal> GetIssuer() override;
  CefRefPtr<CefBinaryValue> GetSerialNumber() override;
  CefBaseTime GetValidStart() override;
  CefBaseTime GetValidExpiry() override;
  CefRefPtr<CefBinaryValue> GetDEREncoded() override;
  CefRefPtr<CefBinaryValue> GetPEMEncoded() override;
  // Must agree with the two chain getters below, which hand back empty lists.
  size_t GetIssuerChainSize() override { return 0; }
  void GetDEREncodedIssuerChain(IssuerChainBinaryList& chain) override;
  void GetPEMEncodedIssuerChain(IssuerChainBinaryList& chain) override;

 private:
  // The single source for the getters. The constructor takes it by value, so a caller can move its
  // vector in without a copy.
  const std::vector<uint8_t> der_;

  IMPLEMENT_REFCOUNTING(CefX509CertificateImpl);
};

// Pairs a status with the certificate it concerns. Both are fixed at construction, and callers
// must test the certificate for null.
class CefSSLInfoImpl : public CefSSLInfo {
 public:
  CefSSLInfoImpl(cef_cert_status_t status, std::vector<uint8_t> der);

  cef_cert_status_t GetCertStatus() override { return status_; }
  CefRefPtr<CefX509Certificate> GetX509Certificate() override {
    return certificate_;
  }

 private:
  const cef_cert_status_t status_;
  const CefRefPtr<CefX509Certificate> certificate_;  // Null without bytes.

  IMPLEMENT_REFCOUNTING(CefSSLInfoImpl);
};

}  // namespace cef_standin

#endif  // CEF_LIBCEF_SSL_INFO_IMPL_H_
