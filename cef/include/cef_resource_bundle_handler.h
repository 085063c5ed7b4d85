// Localized strings and data resources supplied by the application.
#ifndef CEF_INCLUDE_CEF_RESOURCE_BUNDLE_HANDLER_H_
#define CEF_INCLUDE_CEF_RESOURCE_BUNDLE_HANDLER_H_
#pragma once

#include "include/cef_base.h"

/*--cef(source=client)--*/
class CefResourceBundleHandler : public virtual CefBaseRefCounted {
 public:
  typedef cef_scale_factor_t ScaleFactor;

  // True means |string| was filled in; false makes CEF fall back to its own string for the id.
  virtual bool GetLocalizedString(int string_id, CefString& string) = 0;
  // Hands out a bare pointer and a length, with no owner attached, so the memory behind |data|
  // must stay alive after the method returns.
  virtual bool GetDataResource(int resource_id,
                               void*& data,
                               size_t& data_size) = 0;
  virtual bool GetDataResourceForScale(int resource_id,
                                       ScaleFactor scale_factor,
                                       void*& data,
                                       size_t& data_size) = 0;
};

#endif  // CEF_INCLUDE_CEF_RESOURCE_BUNDLE_HANDLER_H_
