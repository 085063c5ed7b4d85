// Linkage of the stand-in's exported functions. libcef.dll is linked with
// MinGW's automatic export of every global symbol, so nothing is marked here.
#ifndef CEF_INCLUDE_INTERNAL_CEF_EXPORT_H_
#define CEF_INCLUDE_INTERNAL_CEF_EXPORT_H_
#pragma once

#include "include/base/cef_build.h"

#define CEF_EXPORT
#define CEF_CALLBACK __stdcall

#endif  // CEF_INCLUDE_INTERNAL_CEF_EXPORT_H_
