// Answer to an authentication request.
#ifndef CEF_INCLUDE_CEF_AUTH_CALLBACK_H_
#define CEF_INCLUDE_CEF_AUTH_CALLBACK_H_
#pragma once

#include "include/cef_base.h"

/*--cef(source=library)--*/
class CefAuthCallback : public virtual CefBaseRefCounted {
 public:
  // Resumes the waiting request with these credentials. The receiver may keep the callback and
  // answer later, for example after asking the user.
  virtual void Continue(const CefString& username,
                        const CefString& password) = 0;
  virtual void Cancel() = 0;
};

#endif  // CEF_INCLUDE_CEF_AUTH_CALLBACK_H_
