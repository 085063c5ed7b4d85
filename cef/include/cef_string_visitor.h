// Receives a string asynchronously.
#ifndef CEF_INCLUDE_CEF_STRING_VISITOR_H_
#define CEF_INCLUDE_CEF_STRING_VISITOR_H_
#pragma once

#include "include/cef_base.h"

/*--cef(source=client)--*/
class CefStringVisitor : public virtual CefBaseRefCounted {
 public:
  // Copy |string| if the text is needed later; the reference is good only during the call.
  virtual void Visit(const CefString& string) = 0;
};

#endif  // CEF_INCLUDE_CEF_STRING_VISITOR_H_
