// Platform and compiler detection used by the other stand-in headers.
#ifndef CEF_INCLUDE_BASE_CEF_BUILD_H_
#define CEF_INCLUDE_BASE_CEF_BUILD_H_
#pragma once

#if defined(_WIN32)
#ifndef OS_WIN
#define OS_WIN 1
#endif
#else
#error "The CEF stand-in targets Windows only."
#endif

#if defined(__GNUC__)
#ifndef COMPILER_GCC
#define COMPILER_GCC 1
#endif
#elif defined(_MSC_VER)
#ifndef COMPILER_MSVC
#define COMPILER_MSVC 1
#endif
#endif

#if defined(_M_X64) || defined(__x86_64__)
#define ARCH_CPU_X86_64 1
#define ARCH_CPU_64_BITS 1
#endif

#endif  // CEF_INCLUDE_BASE_CEF_BUILD_H_
