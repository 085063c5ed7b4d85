// CefRequest, CefResponse, CefPostData and CefPostDataElement.
#ifndef CEF_LIBCEF_REQUEST_IMPL_H_
#define CEF_LIBCEF_REQUEST_IMPL_H_

#include <mutex>
#include <string>
#include <vector>

#include "include/cef_request.h"
#include "include/cef_response.h"

namespace cef_standin {

// Guarded by a mutex: a request is read on the UI thread and changed on the
// IO thread.
class CefRequestImpl : public CefRequest {
 public:
  CefRequestImpl();

  void SetReadOnly(bool read_only);
  void SetResourceType(ResourceType type);
  void SetTransitionType(TransitionType type);
  void SetIdentifier(uint64_t identifier);
  // Change tracking, as CEF's for OnResourceResponse: TrackChanges starts
  // it afresh; changed() tells whether a setter changed the request since.
  // The URL, method, flags and first party count only with a new value;
  // headers and post data whenever they are set, as in CEF.
  void TrackChanges();
  bool changed();
  // A copy of the headers and URL for the network.
  HeaderMap Headers();

  // CefRequest methods:
  bool IsReadOnly() override;
  CefString GetURL() override;
  void SetURL(const CefString& url) override;
  CefString GetMethod() override;
  void SetMethod(const CefString& method) override;
  void SetReferrer(const CefString& referrer_url,
                   ReferrerPolicy policy) override;
  CefString GetReferrerURL() override;
  ReferrerPolicy GetReferrerPolicy() override;
  CefRefPtr<CefPostData> GetPostData() override;
  void SetPostData(CefRefPtr<CefPostData> postData) override;
  void GetHeaderMap(HeaderMap& headerMap) override;
  void SetHeaderMap(const HeaderMap& headerMap) override;
  CefString GetHeaderByName(const CefString& name) override;
  void SetHeaderByName(const CefString& name, const CefString& value,
                       bool overwrite) override;
  void Set(const CefString& url, const CefString& method,
           CefRefPtr<CefPostData> postData,
           const HeaderMap& headerMap) override;
  int GetFlags() override;
  void SetFlags(int flags) override;
  CefString GetFirstPartyForCookies() override;
  void SetFirstPartyForCookies(const CefString& url) override;
  ResourceType GetResourceType() override;
  TransitionType GetTransitionType() override;
  uint64_t GetIdentifier() override;

 private:
  std::mutex mutex_;
  CefString url_;
  CefString method_ = "GET";
  CefString referrer_url_;
  ReferrerPolicy referrer_policy_ = REFERRER_POLICY_DEFAULT;
  CefRefPtr<CefPostData> post_data_;
  HeaderMap headers_;
  int flags_ = UR_FLAG_NONE;
  CefString first_party_for_cookies_;
  ResourceType resource_type_ = RT_MAIN_FRAME;
  TransitionType transition_type_ = TT_EXPLICIT;
  uint64_t identifier_ = 0;
  bool read_only_ = false;
  bool changed_ = false;

  IMPLEMENT_REFCOUNTING(CefRequestImpl);
};

class CefResponseImpl : public CefResponse {
 public:
  CefResponseImpl();

  void SetReadOnly(bool read_only);

  // CefResponse methods:
  bool IsReadOnly() override;
  cef_errorcode_t GetError() override;
  void SetError(cef_errorcode_t error) override;
  int GetStatus() override;
  void SetStatus(int status) override;
  CefString GetStatusText() override;
  void SetStatusText(const CefString& statusText) override;
  CefString GetMimeType() override;
  void SetMimeType(const CefString& mimeType) override;
  CefString GetCharset() override;
  void SetCharset(const CefString& charset) override;
  CefString GetHeaderByName(const CefString& name) override;
  void SetHeaderByName(const CefString& name, const CefString& value,
                       bool overwrite) override;
  void GetHeaderMap(HeaderMap& headerMap) override;
  void SetHeaderMap(const HeaderMap& headerMap) override;
  CefString GetURL() override;
  void SetURL(const CefString& url) override;

 private:
  std::mutex mutex_;
  cef_errorcode_t error_ = ERR_NONE;
  int status_ = 0;
  CefString status_text_;
  CefString mime_type_;
  CefString charset_;
  HeaderMap headers_;
  CefString url_;
  bool read_only_ = false;

  IMPLEMENT_REFCOUNTING(CefResponseImpl);
};

class CefPostDataImpl : public CefPostData {
 public:
  // CefPostData methods:
  bool IsReadOnly() override { return false; }
  bool HasExcludedElements() override { return false; }
  size_t GetElementCount() override;
  void GetElements(ElementVector& elements) override;
  bool RemoveElement(CefRefPtr<CefPostDataElement> element) override;
  bool AddElement(CefRefPtr<CefPostDataElement> element) override;
  void RemoveElements() override;

 private:
  std::mutex mutex_;
  ElementVector elements_;

  IMPLEMENT_REFCOUNTING(CefPostDataImpl);
};

class CefPostDataElementImpl : public CefPostDataElement {
 public:
  // CefPostDataElement methods:
  bool IsReadOnly() override { return false; }
  void SetToEmpty() override;
  void SetToFile(const CefString& fileName) override;
  void SetToBytes(size_t size, const void* bytes) override;
  Type GetType() override { return type_; }
  CefString GetFile() override { return file_; }
  size_t GetBytesCount() override { return bytes_.size(); }
  size_t GetBytes(size_t size, void* bytes) override;

 private:
  Type type_ = PDE_TYPE_EMPTY;
  CefString file_;
  std::string bytes_;

  IMPLEMENT_REFCOUNTING(CefPostDataElementImpl);
};

// The bytes of every bytes element, in order (file elements are skipped).
std::string PostDataBytes(CefRefPtr<CefPostData> post_data);

// Case-insensitive lookup in a header multimap.
CefString FindHeader(const CefRequest::HeaderMap& headers,
                     const CefString& name);
void SetHeader(CefRequest::HeaderMap& headers, const CefString& name,
               const CefString& value, bool overwrite);

}  // namespace cef_standin

#endif  // CEF_LIBCEF_REQUEST_IMPL_H_
