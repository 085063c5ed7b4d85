// Fixed-size integer types as CEF's headers expect them.
#ifndef CEF_INCLUDE_BASE_CEF_BASICTYPES_H_
#define CEF_INCLUDE_BASE_CEF_BASICTYPES_H_
#pragma once

#include <limits.h>
#include <stddef.h>
#include <stdint.h>

#include "include/base/cef_build.h"

#endif  // CEF_INCLUDE_BASE_CEF_BASICTYPES_H_
