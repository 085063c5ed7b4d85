// Handle of a registration; releasing it unregisters.
#ifndef CEF_INCLUDE_CEF_REGISTRATION_H_
#define CEF_INCLUDE_CEF_REGISTRATION_H_
#pragma once

#include "include/cef_base.h"

/*--cef(source=library)--*/
class CefRegistration : public virtual CefBaseRefCounted {};

#endif  // CEF_INCLUDE_CEF_REGISTRATION_H_
