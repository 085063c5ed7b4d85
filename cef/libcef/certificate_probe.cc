/*
 * Obtains a server's TLS certificate and judges it with the Windows certificate API.
 * FetchServerCertificate opens its own TCP connection, drives a Schannel handshake to the end and
 * returns the certificate as DER bytes; no application data is sent. VerifyServerCertificate takes
 * such bytes with a host name and turns the chain policy result into a CEF error code and status.
 * The two share no state, so the bytes are all that links them. Both block the calling thread.
 */
#include "libcef/certificate_probe.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#define SECURITY_WIN32
#include <schannel.h>
#include <security.h>
#include <wincrypt.h>

#include <memory>

namespace cef_standin {
namespace {

// Checked before each read, not after, so the buffer can pass it by one chunk: at exactly 65536
// bytes another 4096 may still be added, making 69632, and the next read is refused.
constexpr size_t kMaxHandshakeBytes = 64 * 1024;

// Owns one Winsock startup and at most one connected socket, and gives both back in the
// destructor, so every early return in FetchServerCertificate cleans up.
class Socket {
 public:
  Socket() {
    WSADATA data;
    started_ = WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }
  ~Socket() {
    // The socket is closed before WSACleanup, which may end Winsock use for the process. Cleanup
    // is called only to balance a startup that succeeded.
    if (socket_ != INVALID_SOCKET)
      closesocket(socket_);
    if (started_)
      WSACleanup();
  }
  bool Connect(const std::wstring& host, INTERNET_PORT port, DWORD timeout_ms) {
    if (!started_)
      return false;
    // The address family stays zero, which means unspecified, so the lookup may return both IPv4
    // and IPv6 addresses.
    ADDRINFOW hints = {};
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    ADDRINFOW* found = nullptr;
    const std::wstring service = std::to_wstring(port);
    if (GetAddrInfoW(host.c_str(), service.c_str(), &hints, &found) != 0)
      return false;
    // Tries the addresses in the order the resolver gave them and stops at the first that
    // connects; a socket that fails is closed before the next attempt.
    for (ADDRINFOW* a = found; a && socket_ == INVALID_SOCKET; a = a->ai_next) {
      SOCKET s = socket(a->ai_family, a->ai_socktype, a->ai_protocol);
      if (s == INVALID_SOCKET)
        continue;
      const DWORD timeout = timeout_ms;
      // These limits apply to each single receive or send, not to the whole handshake, so a slow
      // server can take longer than timeout_ms in total.
      setsockopt(s, SOL_SOCKET, SO_RCVTIMEO,
                 reinterpret_cast<const char*>(&timeout), sizeof(timeout));
      setsockopt(s, SOL_SOCKET, SO_SNDTIMEO,
                 reinterpret_cast<const char*>(&timeout), sizeof(timeout));
      if (connect(s, a->ai_addr, static_cast<int>(a->ai_addrlen)) == 0)
        socket_ = s;
      else
        closesocket(s);
    }
    FreeAddrInfoW(found);
    return socket_ != INVALID_SOCKET;
  }
  // A send may take only part of the data. If 600 of 1000 bytes go out, the pointer moves on by
  // 600 and the loop sends the other 400.
  bool SendAll(const void* data, unsigned long size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
      const int sent = send(socket_, p, static_cast<int>(size), 0);
      if (sent <= 0)
        return false;
      p += sent;
      size -= static_cast<unsigned long>(sent);
    }
    return true;
  }
  // Appends what arrives; false on end or error.
  bool Receive(std::string* buffer) {
    char chunk[4096];
    const int got = recv(socket_, chunk, sizeof(chunk), 0);
    if (got <= 0)
      return false;
    buffer->append(chunk, static_cast<size_t>(got));
    return true;
  }

 private:
  bool started_ = false;
  SOCKET socket_ = INVALID_SOCKET;
};

}  // namespace

// Returns an empty vector on any failure: no connection, no credentials, a broken handshake or no
// certificate. The reason is not reported.
std::vector<uint8_t> FetchServerCertificate(const std::wstring& host,
                                            INTERNET_PORT port,
                                            DWORD timeout_ms) {
  std::vector<uint8_t> der;
  Socket socket;
  if (!socket.Connect(host, port, timeout_ms))
    return der;

  SCHANNEL_CRED credentials = {};
  credentials.dwVersion = SCHANNEL_CRED_VERSION;
  // Manual validation stops Schannel from rejecting the server's certificate itself, so the
  // handshake can finish and hand over even an expired or mismatched one for
  // VerifyServerCertificate to judge. The other flag keeps Schannel from picking a client
  // certificate on its own.
  credentials.dwFlags = SCH_CRED_MANUAL_CRED_VALIDATION | SCH_CRED_NO_DEFAULT_CREDS;
  CredHandle credential_handle;
  TimeStamp expiry;
  if (AcquireCredentialsHandleW(nullptr, const_cast<wchar_t*>(UNISP_NAME_W),
                                SECPKG_CRED_OUTBOUND, nullptr, &credentials,
                                nullptr, nullptr, &credential_handle,
                                &expiry) != SEC_E_OK) {
    return der;
  }
  constexpr ULONG kFlags = ISC_REQ_SEQUENCE_DETECT | ISC_REQ_REPLAY_DETECT |
                           ISC_REQ_CONFIDENTIALITY | ISC_REQ_ALLOCATE_MEMORY |
                           ISC_REQ_STREAM;
  CtxtHandle context;
  bool have_context = false;
  std::string incoming;
  SECURITY_STATUS status = SEC_I_CONTINUE_NEEDED;
  // The client speaks first, so the first round must not wait for input.
  bool need_input = false;
  while (status == SEC_I_CONTINUE_NEEDED || status == SEC_E_INCOMPLETE_MESSAGE) {
    if (need_input) {
      if (incoming.size() > kMaxHandshakeBytes || !socket.Receive(&incoming))
        break;
    }
    // Set up afresh each round because the call rewrites the buffer types: the second one comes
    // back as SECBUFFER_EXTRA when input is left over.
    SecBuffer in_buffers[2] = {};
    in_buffers[0].BufferType = SECBUFFER_TOKEN;
    in_buffers[0].pvBuffer = incoming.data();
    in_buffers[0].cbBuffer = static_cast<unsigned long>(incoming.size());
    in_buffers[1].BufferType = SECBUFFER_EMPTY;
    SecBufferDesc in_desc = {SECBUFFER_VERSION, 2, in_buffers};
    SecBuffer out_buffer = {0, SECBUFFER_TOKEN, nullptr};
    SecBufferDesc out_desc = {SECBUFFER_VERSION, 1, &out_buffer};
    ULONG attributes = 0;
    // The first call passes no context and no input and creates the context along with the opening
    // message. Later calls pass that context back with the bytes received so far.
    status = InitializeSecurityContextW(
        &credential_handle, have_context ? &context : nullptr,
        const_cast<wchar_t*>(host.c_str()), kFlags, 0, 0,
        have_context ? &in_desc : nullptr, 0, have_context ? nullptr : &context,
        &out_desc, &attributes, &expiry);
    have_context = true;
    // ISC_REQ_ALLOCATE_MEMORY makes Schannel allocate the output, so it must be released with
    // FreeContextBuffer whether or not the send worked.
    if (out_buffer.pvBuffer) {
      const bool sent = out_buffer.cbBuffer == 0 ||
                        socket.SendAll(out_buffer.pvBuffer, out_buffer.cbBuffer);
      FreeContextBuffer(out_buffer.pvBuffer);
      if (!sent)
        break;
    }
    // A partial TLS record is not an error. The bytes stay in incoming, and the next receive
    // appends to them before the same data is offered again.
    if (status == SEC_E_INCOMPLETE_MESSAGE) {
      need_input = true;
      continue;
    }
    // What the step did not read stays for the next one.
    if (in_buffers[1].BufferType == SECBUFFER_EXTRA && in_buffers[1].cbBuffer > 0)
      incoming = incoming.substr(incoming.size() - in_buffers[1].cbBuffer);
    else
      incoming.clear();
    // Leftover bytes are handled before reading again. If 3000 bytes went in and 500 are extra,
    // the last 500 are kept and the next round runs without a receive, which could otherwise wait
    // for data the server has already sent.
    need_input = incoming.empty();
  }
  if (status == SEC_E_OK) {
    PCCERT_CONTEXT certificate = nullptr;
    if (QueryContextAttributesW(&context, SECPKG_ATTR_REMOTE_CERT_CONTEXT,
                                &certificate) == SEC_E_OK &&
        certificate) {
      // The bytes are copied out first, since the certificate context that holds them is freed
      // right after.
      der.assign(certificate->pbCertEncoded,
                 certificate->pbCertEncoded + certificate->cbCertEncoded);
      CertFreeCertificateContext(certificate);
    }
  }
  if (have_context)
    DeleteSecurityContext(&context);
  FreeCredentialsHandle(&credential_handle);
  return der;
}

// Writes cert_status on every path, so it must not be null. Bytes that do not parse as a
// certificate, an empty vector included, give ERR_CERT_INVALID.
cef_errorcode_t VerifyServerCertificate(const std::vector<uint8_t>& der,
                                        const std::wstring& host,
                                        cef_cert_status_t* cert_status) {
  PCCERT_CONTEXT certificate = CertCreateCertificateContext(
      X509_ASN_ENCODING, der.data(), static_cast<DWORD>(der.size()));
  if (!certificate) {
    *cert_status = CERT_STATUS_INVALID;
    return ERR_CERT_INVALID;
  }
  CERT_CHAIN_PARA chain_para = {};
  chain_para.cbSize = sizeof(chain_para);
  PCCERT_CHAIN_CONTEXT chain = nullptr;
  // This value stands if the chain cannot be built or the policy check cannot run, so a failure to
  // check is reported as an untrusted authority and not as success.
  DWORD error = CERT_E_UNTRUSTEDROOT;
  if (CertGetCertificateChain(nullptr, certificate, nullptr, nullptr,
                              &chain_para, 0, nullptr, &chain)) {
    SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl_para = {};
    ssl_para.cbSize = sizeof(ssl_para);
    ssl_para.dwAuthType = AUTHTYPE_SERVER;
    // The SSL policy compares the certificate with this name. The parameter structures only point
    // at each other and at host, so all of them must live until the policy call returns.
    ssl_para.pwszServerName = const_cast<wchar_t*>(host.c_str());
    CERT_CHAIN_POLICY_PARA policy_para = {};
    policy_para.cbSize = sizeof(policy_para);
    policy_para.pvExtraPolicyPara = &ssl_para;
    CERT_CHAIN_POLICY_STATUS policy_status = {};
    policy_status.cbSize = sizeof(policy_status);
    if (CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain,
                                         &policy_para, &policy_status)) {
      // The policy call's return value says only that the check could run; the verdict is in
      // dwError, where zero means the chain passed.
      error = policy_status.dwError;
    }
    CertFreeCertificateChain(chain);
  }
  CertFreeCertificateContext(certificate);
  // The policy reports a single error, so one status is set even if a certificate has several
  // problems. The cast matches the signed HRESULT constants in the cases; unlisted codes fall to
  // the general invalid result.
  switch (static_cast<HRESULT>(error)) {
    case S_OK:
      *cert_status = CERT_STATUS_NONE;
      return ERR_NONE;
    case CERT_E_CN_NO_MATCH:
      *cert_status = CERT_STATUS_COMMON_NAME_INVALID;
      return ERR_CERT_COMMON_NAME_INVALID;
    case CERT_E_EXPIRED:
    case CERT_E_VALIDITYPERIODNESTING:
      *cert_status = CERT_STATUS_DATE_INVALID;
      return ERR_CERT_DATE_INVALID;
    case CERT_E_REVOKED:
      *cert_status = CERT_STATUS_REVOKED;
      return ERR_CERT_REVOKED;
    case CERT_E_UNTRUSTEDROOT:
    case CERT_E_CHAINING:
    case CERT_E_UNTRUSTEDCA:
      *cert_status = CERT_STATUS_AUTHORITY_INVALID;
      return ERR_CERT_AUTHORITY_INVALID;
    default:
      *cert_status = CERT_STATUS_INVALID;
      return ERR_CERT_INVALID;
  }
}

}  // namespace cef_standin
