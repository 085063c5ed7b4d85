/*
 * Answers questions about a server certificate from its raw DER bytes. Names, serial number and
 * validity dates are read by parsing the bytes anew on each call through WithContext, which lends
 * a Windows certificate context to a lambda and frees it afterwards. Nothing parsed is cached, so
 * the byte vector is the only state, and it is const. When parsing fails the lambda does not run
 * and the getter returns its initial value: empty names, a null serial or a default time.
 */
#include "libcef/ssl_info_impl.h"

#include <windows.h>

#include <wincrypt.h>

#include <algorithm>
#include <string>

#include "include/cef_parser.h"

namespace cef_standin {
namespace {

// A snapshot of two names, fixed at construction, so it outlives the certificate context they came
// from. The other getters return empty strings and the list getters add nothing to the caller's
// vector.
class Principal : public CefX509CertPrincipal {
 public:
  Principal(std::wstring display, std::wstring common)
      : display_(std::move(display)), common_(std::move(common)) {}

  CefString GetDisplayName() override { return display_; }
  CefString GetCommonName() override { return common_; }
  CefString GetLocalityName() override { return CefString(); }
  CefString GetStateOrProvinceName() override { return CefString(); }
  CefString GetCountryName() override { return CefString(); }
  void GetOrganizationNames(std::vector<CefString>& /*names*/) override {}
  void GetOrganizationUnitNames(std::vector<CefString>& /*names*/) override {}

 private:
  const std::wstring display_;
  const std::wstring common_;

  IMPLEMENT_REFCOUNTING(Principal);
};

// Runs |use| with the parsed certificate, if the bytes parse.
template <typename F>
void WithContext(const std::vector<uint8_t>& der, F use) {
  // Empty or unparsable bytes skip |use| without telling the caller, so each caller sets up its
  // fallback value before the call.
  if (der.empty())
    return;
  PCCERT_CONTEXT context = CertCreateCertificateContext(
      X509_ASN_ENCODING, der.data(), static_cast<DWORD>(der.size()));
  if (!context)
    return;
  // The context and what it points to are valid only during this call. |use| must copy what it
  // needs, as the free follows at once.
  use(context);
  CertFreeCertificateContext(context);
}

// |flags| picks whose name is read: 0 for the subject, CERT_NAME_ISSUER_FLAG for the issuer. Both
// lookups share one buffer, which is copied out before it is used again.
CefRefPtr<CefX509CertPrincipal> MakePrincipal(const std::vector<uint8_t>& der,
                                              DWORD flags) {
  std::wstring display, common;
  WithContext(der, [&](PCCERT_CONTEXT context) {
    wchar_t buffer[512];
    // The returned length counts the terminating null, so 1 means an empty name. A name "abc"
    // gives 4 and is taken.
    if (CertGetNameStringW(context, CERT_NAME_SIMPLE_DISPLAY_TYPE, flags,
                           nullptr, buffer, 512) > 1) {
      display = buffer;
    }
    // A local array because the API takes the type parameter as a non-const pointer, which a
    // string literal doesn't convert to.
    char oid[] = szOID_COMMON_NAME;
    if (CertGetNameStringW(context, CERT_NAME_ATTR_TYPE, flags, oid, buffer,
                           512) > 1) {
      common = buffer;
    }
  });
  return new Principal(display, common);
}

// FILETIME counts 100-nanosecond ticks from 1601, and CefBaseTime counts microseconds from the
// same start. Only the unit changes: 10,000,000 ticks, one second, become 1,000,000.
CefBaseTime FromFileTime(const FILETIME& ft) {
  ULARGE_INTEGER value;
  value.LowPart = ft.dwLowDateTime;
  value.HighPart = ft.dwHighDateTime;
  return CefBaseTime(cef_basetime_t{static_cast<int64_t>(value.QuadPart / 10)});
}

}  // namespace

CefX509CertificateImpl::CefX509CertificateImpl(std::vector<uint8_t> der)
    : der_(std::move(der)) {}

CefRefPtr<CefX509CertPrincipal> CefX509CertificateImpl::GetSubject() {
  return MakePrincipal(der_, 0);
}

CefRefPtr<CefX509CertPrincipal> CefX509CertificateImpl::GetIssuer() {
  return MakePrincipal(der_, CERT_NAME_ISSUER_FLAG);
}

// Gives the serial in the byte order of the DER encoding, most significant byte first. A blob of
// 03 02 01 comes out as 01 02 03. Null when there are no serial bytes to give.
CefRefPtr<CefBinaryValue> CefX509CertificateImpl::GetSerialNumber() {
  std::vector<uint8_t> serial;
  WithContext(der_, [&](PCCERT_CONTEXT context) {
    const CRYPT_INTEGER_BLOB& blob = context->pCertInfo->SerialNumber;
    serial.assign(blob.pbData, blob.pbData + blob.cbData);
    std::reverse(serial.begin(), serial.end());  // Stored little-endian.
  });
  return serial.empty() ? nullptr
                        : CefBinaryValue::Create(serial.data(), serial.size());
}

CefBaseTime CefX509CertificateImpl::GetValidStart() {
  CefBaseTime time;
  WithContext(der_, [&](PCCERT_CONTEXT context) {
    time = FromFileTime(context->pCertInfo->NotBefore);
  });
  return time;
}

CefBaseTime CefX509CertificateImpl::GetValidExpiry() {
  CefBaseTime time;
  WithContext(der_, [&](PCCERT_CONTEXT context) {
    time = FromFileTime(context->pCertInfo->NotAfter);
  });
  return time;
}

CefRefPtr<CefBinaryValue> CefX509CertificateImpl::GetDEREncoded() {
  return CefBinaryValue::Create(der_.data(), der_.size());
}

// Needs no parse, as PEM is only the DER bytes in base64 between two marker lines. 100 bytes make
// 136 characters, written as lines of 64, 64 and 8.
CefRefPtr<CefBinaryValue> CefX509CertificateImpl::GetPEMEncoded() {
  std::string pem = "-----BEGIN CERTIFICATE-----\n";
  const std::string base64 = CefBase64Encode(der_.data(), der_.size()).ToString();
  for (size_t i = 0; i < base64.size(); i += 64)
    pem += base64.substr(i, 64) + "\n";
  pem += "-----END CERTIFICATE-----\n";
  return CefBinaryValue::Create(pem.data(), pem.size());
}

// Clearing matters because the caller may pass a list in use. It ends up empty, in step with
// GetIssuerChainSize() returning 0.
void CefX509CertificateImpl::GetDEREncodedIssuerChain(
    IssuerChainBinaryList& chain) {
  chain.clear();
}

void CefX509CertificateImpl::GetPEMEncodedIssuerChain(
    IssuerChainBinaryList& chain) {
  chain.clear();
}

// Emptiness is tested before the bytes are moved into the certificate, so the choice sees the
// original size.
CefSSLInfoImpl::CefSSLInfoImpl(cef_cert_status_t status,
                               std::vector<uint8_t> der)
    : status_(status),
      certificate_(der.empty() ? nullptr
                               : new CefX509CertificateImpl(std::move(der))) {}

}  // namespace cef_standin
