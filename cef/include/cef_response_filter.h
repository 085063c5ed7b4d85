// Filter of response content. The stand-in never calls one; the interface
// exists for the signatures that name it.
#ifndef CEF_INCLUDE_CEF_RESPONSE_FILTER_H_
#define CEF_INCLUDE_CEF_RESPONSE_FILTER_H_
#pragma once

#include "include/cef_base.h"

/*--cef(source=client)--*/
class CefResponseFilter : public virtual CefBaseRefCounted {
 public:
  virtual bool InitFilter() = 0;
};

#endif  // CEF_INCLUDE_CEF_RESPONSE_FILTER_H_
