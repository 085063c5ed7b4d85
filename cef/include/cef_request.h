// Requests and their upload data.
#ifndef CEF_INCLUDE_CEF_REQUEST_H_
#define CEF_INCLUDE_CEF_REQUEST_H_
#pragma once

#include <map>
#include <vector>

#include "include/cef_base.h"

// Models a request and the body it uploads as three linked interfaces. A CefRequest refers to one
// CefPostData, which in turn groups CefPostDataElement parts that are each empty, a file or a
// block of bytes. Callers obtain instances from the static Create methods, fill the elements, add
// them to the post data and attach that to the request. Each level has its own IsReadOnly, so test
// the object about to be changed, not just its parent.
class CefPostData;
class CefPostDataElement;

/*--cef(source=library)--*/
class CefRequest : public virtual CefBaseRefCounted {
 public:
  // A multimap keeps repeated names, so two entries under one header name both survive where a
  // plain map would hold one. Entries are ordered by key, so the order in which different headers
  // were added is lost.
  typedef std::multimap<CefString, CefString> HeaderMap;
  typedef cef_referrer_policy_t ReferrerPolicy;
  typedef cef_resource_type_t ResourceType;
  typedef cef_transition_type_t TransitionType;

  static CefRefPtr<CefRequest> Create();

  // Requests that CEF hands to a handler may be read-only.
  virtual bool IsReadOnly() = 0;
  virtual CefString GetURL() = 0;
  virtual void SetURL(const CefString& url) = 0;
  virtual CefString GetMethod() = 0;
  virtual void SetMethod(const CefString& method) = 0;
  virtual void SetReferrer(const CefString& referrer_url,
                           ReferrerPolicy policy) = 0;
  virtual CefString GetReferrerURL() = 0;
  virtual ReferrerPolicy GetReferrerPolicy() = 0;
  virtual CefRefPtr<CefPostData> GetPostData() = 0;
  virtual void SetPostData(CefRefPtr<CefPostData> postData) = 0;
  // The result goes into the caller's map. Pass an empty one when older entries must not mix with
  // the request's headers.
  virtual void GetHeaderMap(HeaderMap& headerMap) = 0;
  virtual void SetHeaderMap(const HeaderMap& headerMap) = 0;
  virtual CefString GetHeaderByName(const CefString& name) = 0;
  // With |overwrite| false a value already present stays: setting "Accept" to "b" over "a" leaves
  // "a", while true gives "b".
  virtual void SetHeaderByName(const CefString& name,
                               const CefString& value,
                               bool overwrite) = 0;
  // Sets four parts in one call; the referrer, flags and first-party URL are not among the
  // parameters and have their own setters.
  virtual void Set(const CefString& url,
                   const CefString& method,
                   CefRefPtr<CefPostData> postData,
                   const HeaderMap& headerMap) = 0;
  virtual int GetFlags() = 0;
  virtual void SetFlags(int flags) = 0;
  virtual CefString GetFirstPartyForCookies() = 0;
  virtual void SetFirstPartyForCookies(const CefString& url) = 0;
  virtual ResourceType GetResourceType() = 0;
  virtual TransitionType GetTransitionType() = 0;
  // Unique within the browser process; 0 for requests not yet sent.
  virtual uint64_t GetIdentifier() = 0;
};

/*--cef(source=library)--*/
class CefPostData : public virtual CefBaseRefCounted {
 public:
  typedef std::vector<CefRefPtr<CefPostDataElement>> ElementVector;

  static CefRefPtr<CefPostData> Create();

  virtual bool IsReadOnly() = 0;
  // True when the upload has parts this object does not represent, so the elements listed may be
  // less than the full body.
  virtual bool HasExcludedElements() = 0;
  virtual size_t GetElementCount() = 0;
  virtual void GetElements(ElementVector& elements) = 0;
  virtual bool RemoveElement(CefRefPtr<CefPostDataElement> element) = 0;
  virtual bool AddElement(CefRefPtr<CefPostDataElement> element) = 0;
  virtual void RemoveElements() = 0;
};

/*--cef(source=library)--*/
class CefPostDataElement : public virtual CefBaseRefCounted {
 public:
  typedef cef_postdataelement_type_t Type;

  static CefRefPtr<CefPostDataElement> Create();

  virtual bool IsReadOnly() = 0;
  virtual void SetToEmpty() = 0;
  virtual void SetToFile(const CefString& fileName) = 0;
  virtual void SetToBytes(size_t size, const void* bytes) = 0;
  virtual Type GetType() = 0;
  virtual CefString GetFile() = 0;
  virtual size_t GetBytesCount() = 0;
  // |size| is the capacity of |bytes|, and the return value is the number of bytes copied. Size
  // the buffer with GetBytesCount first: a 10-byte buffer can take only 10 bytes of a 25-byte
  // element.
  virtual size_t GetBytes(size_t size, void* bytes) = 0;
};

#endif  // CEF_INCLUDE_CEF_REQUEST_H_
