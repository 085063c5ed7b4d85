// Custom scheme registration.
#ifndef CEF_INCLUDE_CEF_SCHEME_H_
#define CEF_INCLUDE_CEF_SCHEME_H_
#pragma once

#include "include/cef_base.h"

/*--cef(source=library)--*/
class CefSchemeRegistrar : public CefBaseScoped {
 public:
  // |options| is a combination of cef_scheme_options_t values.
  virtual bool AddCustomScheme(const CefString& scheme_name, int options) = 0;
};

#endif  // CEF_INCLUDE_CEF_SCHEME_H_
