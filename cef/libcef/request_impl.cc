/*
 * Implements the request, response and post data objects that pass between the engine and the
 * application, with helpers for headers and body bytes. Requests, responses and post data lists
 * each lock their own mutex in their methods. The public setters of requests and responses
 * silently do nothing while the object is read-only, and those of a request also note that it
 * changed. FindHeader and SetHeader take no lock themselves, so the methods can call them while
 * holding theirs. Static factories at the end create the objects.
 */
#include "libcef/request_impl.h"

#include <algorithm>
#include <cstring>

#include "libcef/string_util.h"

namespace cef_standin {

// Returns the first match in the map's order. A missing header and one with an empty value both
// give an empty string.
CefString FindHeader(const CefRequest::HeaderMap& headers,
                     const CefString& name) {
  const std::u16string wanted = name.ToString16();
  for (const auto& [key, value] : headers) {
    if (EqualsIgnoreAsciiCase(key.ToString16(), wanted))
      return value;
  }
  return CefString();
}

// Changes the map in place, matching names without regard to ASCII case. With "accept: a" present,
// setting "Accept" to "b" leaves "accept: a" if overwrite is false, and leaves only "Accept: b" if
// it is true.
void SetHeader(CefRequest::HeaderMap& headers, const CefString& name,
               const CefString& value, bool overwrite) {
  const std::u16string wanted = name.ToString16();
  auto it = std::find_if(headers.begin(), headers.end(), [&](const auto& h) {
    return EqualsIgnoreAsciiCase(h.first.ToString16(), wanted);
  });
  if (it != headers.end()) {
    if (!overwrite)
      return;
    // Replace all headers of that name with the one value.
    for (auto i = headers.begin(); i != headers.end();) {
      // Erasing invalidates the iterator, so the loop goes on from the one that erase returns.
      if (EqualsIgnoreAsciiCase(i->first.ToString16(), wanted))
        i = headers.erase(i);
      else
        ++i;
    }
  }
  // An empty value adds nothing, so with overwrite set it serves to remove the header.
  if (!value.empty())
    headers.emplace(name, value);
}

std::string PostDataBytes(CefRefPtr<CefPostData> post_data) {
  std::string bytes;
  if (!post_data)
    return bytes;
  // Fetches a copy of the element list, so the loop runs without holding the post data's mutex.
  // Elements need no null check, as AddElement refuses null.
  CefPostData::ElementVector elements;
  post_data->GetElements(elements);
  for (auto& element : elements) {
    if (element->GetType() != PDE_TYPE_BYTES)
      continue;
    // The string is given its full size first because GetBytes writes into an existing buffer and
    // copies no more than the size passed.
    std::string part(element->GetBytesCount(), '\0');
    element->GetBytes(part.size(), part.data());
    bytes += part;
  }
  return bytes;
}

// --- CefRequestImpl -----------------------------------------------------------

CefRequestImpl::CefRequestImpl() = default;

// Blocks the public setters until it is called again with false. The resource type, transition
// type and identifier can still be set.
void CefRequestImpl::SetReadOnly(bool read_only) {
  std::lock_guard<std::mutex> lock(mutex_);
  read_only_ = read_only;
}
// Ignores the read-only state and does not count as a change, and the same goes for the transition
// type and identifier setters below. None of the three is part of the CefRequest interface.
void CefRequestImpl::SetResourceType(ResourceType type) {
  std::lock_guard<std::mutex> lock(mutex_);
  resource_type_ = type;
}
void CefRequestImpl::SetTransitionType(TransitionType type) {
  std::lock_guard<std::mutex> lock(mutex_);
  transition_type_ = type;
}
void CefRequestImpl::SetIdentifier(uint64_t identifier) {
  std::lock_guard<std::mutex> lock(mutex_);
  identifier_ = identifier;
}
void CefRequestImpl::TrackChanges() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Only the flag is reset; no earlier state is kept to compare with. Setting the URL from A to B
  // and back to A therefore still counts as changed.
  changed_ = false;
}
bool CefRequestImpl::changed() {
  std::lock_guard<std::mutex> lock(mutex_);
  return changed_;
}
// The copy is made under the lock, so the caller can walk it while another thread changes the
// request.
CefRequest::HeaderMap CefRequestImpl::Headers() {
  std::lock_guard<std::mutex> lock(mutex_);
  return headers_;
}

bool CefRequestImpl::IsReadOnly() {
  std::lock_guard<std::mutex> lock(mutex_);
  return read_only_;
}
CefString CefRequestImpl::GetURL() {
  std::lock_guard<std::mutex> lock(mutex_);
  return url_;
}
void CefRequestImpl::SetURL(const CefString& url) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Setting the URL it already has returns early and leaves changed_ alone.
  if (read_only_ || url == url_)
    return;
  url_ = url;
  changed_ = true;
}
CefString CefRequestImpl::GetMethod() {
  std::lock_guard<std::mutex> lock(mutex_);
  return method_;
}
void CefRequestImpl::SetMethod(const CefString& method) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (read_only_ || method == method_)
    return;
  method_ = method;
  changed_ = true;
}
void CefRequestImpl::SetReferrer(const CefString& referrer_url,
                                 ReferrerPolicy policy) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (read_only_)
    return;
  // URL and policy are compared as a pair, so a new policy with the same URL is a change.
  if (referrer_url == referrer_url_ && policy == referrer_policy_)
    return;
  referrer_url_ = referrer_url;
  referrer_policy_ = policy;
  changed_ = true;
}
CefString CefRequestImpl::GetReferrerURL() {
  std::lock_guard<std::mutex> lock(mutex_);
  return referrer_url_;
}
CefRequest::ReferrerPolicy CefRequestImpl::GetReferrerPolicy() {
  std::lock_guard<std::mutex> lock(mutex_);
  return referrer_policy_;
}
// Hands out a reference to the object itself, not a copy. Adding or removing elements through it
// does not set changed_; only SetPostData and Set do.
CefRefPtr<CefPostData> CefRequestImpl::GetPostData() {
  std::lock_guard<std::mutex> lock(mutex_);
  return post_data_;
}
void CefRequestImpl::SetPostData(CefRefPtr<CefPostData> postData) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (read_only_)
    return;
  // Not compared with the current body: passing the same object again, or null to drop the body,
  // counts as a change.
  post_data_ = postData;
  changed_ = true;
}
void CefRequestImpl::GetHeaderMap(HeaderMap& headerMap) {
  std::lock_guard<std::mutex> lock(mutex_);
  headerMap = headers_;
}
void CefRequestImpl::SetHeaderMap(const HeaderMap& headerMap) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (read_only_)
    return;
  headers_ = headerMap;
  changed_ = true;
}
CefString CefRequestImpl::GetHeaderByName(const CefString& name) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Calls the helper and not another method of this class, since a second lock of mutex_ on the
  // same thread would deadlock.
  return FindHeader(headers_, name);
}
void CefRequestImpl::SetHeaderByName(const CefString& name,
                                     const CefString& value, bool overwrite) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (read_only_)
    return;
  SetHeader(headers_, name, value, overwrite);
  // Set even if SetHeader left the map as it was, for instance because the header existed and
  // overwrite was false.
  changed_ = true;
}
// Replaces all four parts under one lock, so no other access falls between them. The fields are
// assigned directly because the single setters would lock mutex_ again. Referrer, flags and first
// party keep their values, and a null postData removes the body.
void CefRequestImpl::Set(const CefString& url, const CefString& method,
                         CefRefPtr<CefPostData> postData,
                         const HeaderMap& headerMap) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (read_only_)
    return;
  url_ = url;
  method_ = method;
  post_data_ = postData;
  headers_ = headerMap;
  changed_ = true;
}
int CefRequestImpl::GetFlags() {
  std::lock_guard<std::mutex> lock(mutex_);
  return flags_;
}
void CefRequestImpl::SetFlags(int flags) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Compares the whole flag set, so adding or dropping a single flag is a change.
  if (read_only_ || flags == flags_)
    return;
  flags_ = flags;
  changed_ = true;
}
CefString CefRequestImpl::GetFirstPartyForCookies() {
  std::lock_guard<std::mutex> lock(mutex_);
  return first_party_for_cookies_;
}
void CefRequestImpl::SetFirstPartyForCookies(const CefString& url) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (read_only_ || url == first_party_for_cookies_)
    return;
  first_party_for_cookies_ = url;
  changed_ = true;
}
CefRequest::ResourceType CefRequestImpl::GetResourceType() {
  std::lock_guard<std::mutex> lock(mutex_);
  return resource_type_;
}
CefRequest::TransitionType CefRequestImpl::GetTransitionType() {
  std::lock_guard<std::mutex> lock(mutex_);
  return transition_type_;
}
uint64_t CefRequestImpl::GetIdentifier() {
  std::lock_guard<std::mutex> lock(mutex_);
  return identifier_;
}

// --- CefResponseImpl ----------------------------------------------------------

CefResponseImpl::CefResponseImpl() = default;

// While set, the setters below return without any error. Unlike a request, a response does not
// track changes.
void CefResponseImpl::SetReadOnly(bool read_only) {
  std::lock_guard<std::mutex> lock(mutex_);
  read_only_ = read_only;
}
bool CefResponseImpl::IsReadOnly() {
  std::lock_guard<std::mutex> lock(mutex_);
  return read_only_;
}
cef_errorcode_t CefResponseImpl::GetError() {
  std::lock_guard<std::mutex> lock(mutex_);
  return error_;
}
// A caller that must know whether the value was taken has to ask IsReadOnly first, as nothing is
// reported back.
void CefResponseImpl::SetError(cef_errorcode_t error) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!read_only_)
    error_ = error;
}
int CefResponseImpl::GetStatus() {
  std::lock_guard<std::mutex> lock(mutex_);
  return status_;
}
void CefResponseImpl::SetStatus(int status) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!read_only_)
    status_ = status;
}
CefString CefResponseImpl::GetStatusText() {
  std::lock_guard<std::mutex> lock(mutex_);
  return status_text_;
}
void CefResponseImpl::SetStatusText(const CefString& statusText) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!read_only_)
    status_text_ = statusText;
}
CefString CefResponseImpl::GetMimeType() {
  std::lock_guard<std::mutex> lock(mutex_);
  return mime_type_;
}
void CefResponseImpl::SetMimeType(const CefString& mimeType) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!read_only_)
    mime_type_ = mimeType;
}
CefString CefResponseImpl::GetCharset() {
  std::lock_guard<std::mutex> lock(mutex_);
  return charset_;
}
void CefResponseImpl::SetCharset(const CefString& charset) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!read_only_)
    charset_ = charset;
}
CefString CefResponseImpl::GetHeaderByName(const CefString& name) {
  std::lock_guard<std::mutex> lock(mutex_);
  return FindHeader(headers_, name);
}
// Follows SetHeader's rules: an existing header stays unless overwrite is true, and an empty value
// with overwrite removes it.
void CefResponseImpl::SetHeaderByName(const CefString& name,
                                      const CefString& value, bool overwrite) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!read_only_)
    SetHeader(headers_, name, value, overwrite);
}
void CefResponseImpl::GetHeaderMap(HeaderMap& headerMap) {
  std::lock_guard<std::mutex> lock(mutex_);
  headerMap = headers_;
}
// Replaces the whole map; headers missing from the new one are gone, not merged.
void CefResponseImpl::SetHeaderMap(const HeaderMap& headerMap) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!read_only_)
    headers_ = headerMap;
}
CefString CefResponseImpl::GetURL() {
  std::lock_guard<std::mutex> lock(mutex_);
  return url_;
}
void CefResponseImpl::SetURL(const CefString& url) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!read_only_)
    url_ = url;
}

// --- Post data ----------------------------------------------------------------

size_t CefPostDataImpl::GetElementCount() {
  std::lock_guard<std::mutex> lock(mutex_);
  return elements_.size();
}
void CefPostDataImpl::GetElements(ElementVector& elements) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Copies the list but not the elements, so a caller who changes an element changes it for this
  // object too.
  elements = elements_;
}
bool CefPostDataImpl::RemoveElement(CefRefPtr<CefPostDataElement> element) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Compares pointers, not contents: another element with the same bytes is not found.
  auto it = std::find(elements_.begin(), elements_.end(), element);
  if (it == elements_.end())
    return false;
  elements_.erase(it);
  return true;
}
bool CefPostDataImpl::AddElement(CefRefPtr<CefPostDataElement> element) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Refuses null, and an element object already in the list. Two separate elements with equal
  // bytes can both be added.
  if (!element ||
      std::find(elements_.begin(), elements_.end(), element) != elements_.end())
    return false;
  elements_.push_back(element);
  return true;
}
void CefPostDataImpl::RemoveElements() {
  std::lock_guard<std::mutex> lock(mutex_);
  elements_.clear();
}

// Clears the file name and the bytes along with the type, so no data of an earlier kind remains.
// Elements have no mutex, so callers must not change one while another thread reads it.
void CefPostDataElementImpl::SetToEmpty() {
  type_ = PDE_TYPE_EMPTY;
  file_ = CefString();
  bytes_.clear();
}
void CefPostDataElementImpl::SetToFile(const CefString& fileName) {
  // Must come first, as it resets the type; called after the assignments it would undo them.
  SetToEmpty();
  type_ = PDE_TYPE_FILE;
  file_ = fileName;
}
void CefPostDataElementImpl::SetToBytes(size_t size, const void* bytes) {
  SetToEmpty();
  type_ = PDE_TYPE_BYTES;
  // A null pointer or zero size still gives an element of type bytes, with a count of 0. Otherwise
  // the data is copied and the caller may free its buffer.
  if (bytes && size)
    bytes_.assign(static_cast<const char*>(bytes), size);
}
// Copies as much as fits and returns that count: with 5 bytes stored, a size of 3 gives the first
// 3 and returns 3, while a size of 10 returns 5. A null buffer receives nothing, yet the count is
// returned all the same.
size_t CefPostDataElementImpl::GetBytes(size_t size, void* bytes) {
  const size_t count = std::min(size, bytes_.size());
  if (bytes && count)
    std::memcpy(bytes, bytes_.data(), count);
  return count;
}

}  // namespace cef_standin

// static
CefRefPtr<CefRequest> CefRequest::Create() {
  // Starts as a writable, unchanged GET request for a main frame, with no body.
  return new cef_standin::CefRequestImpl();
}
// static
CefRefPtr<CefResponse> CefResponse::Create() {
  // Starts writable, with status 0 and ERR_NONE.
  return new cef_standin::CefResponseImpl();
}
// static
CefRefPtr<CefPostData> CefPostData::Create() {
  return new cef_standin::CefPostDataImpl();
}
// static
CefRefPtr<CefPostDataElement> CefPostDataElement::Create() {
  // Starts with the empty type, which PostDataBytes skips until SetToBytes is called.
  return new cef_standin::CefPostDataElementImpl();
}
