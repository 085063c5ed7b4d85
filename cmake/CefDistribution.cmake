# Building against a CEF binary distribution (-DCEF_ROOT=<its folder>), as the library's users do: CEF's
# headers from its include/, its libcef_dll_wrapper built here from its libcef_dll/ with this toolchain, and
# its import library Release/libcef.lib. The target `libcef` then carries all three, in place of the stand-in.
#
# Taken from CEF's cmake/: cef_macros.cmake as it is (the wrapper's own CMakeLists.txt calls its
# SET_LIBRARY_TARGET_PROPERTIES), and of cef_variables.cmake the settings that mean something to GCC, set
# below. Left out:
# - cef_variables.cmake itself and FindCEF.cmake, which only loads it: on Windows it sets Visual Studio's cl
#   and link flags (/MP /W4 /WX /GR- /MT, /DELAYLOAD of libcef.dll and of the system DLLs, /STACK,
#   /MANIFEST:NO, delayimp.lib), which GCC would take for file names, empties CMAKE_CXX_FLAGS under Ninja,
#   and looks for ATL in Visual Studio's folders (CEF_USE_ATL).
# - -fno-rtti and -fno-exceptions of its GCC flags: the library uses both, and it shares with the wrapper
#   the inline functions and vtables of CEF's headers, of which the linker keeps one copy, compiled either way.
# - The distribution's top-level CMakeLists.txt (its samples and tests) and the copying of CEF_BINARY_FILES
#   and CEF_RESOURCE_FILES beside the binaries: running needs the distribution's Release/ and Resources/
#   beside NuvBrowserCef.exe, which are not built here.
# - USE_SANDBOX and its bootstrap loader: wrapper/cef_certificate_util_win.cc and
#   wrapper/cef_scoped_library_loader_win.cc check code signatures with WINTRUST_SIGNATURE_SETTINGS, which
#   MinGW-w64's wintrust.h lacks; the library loads libcef.dll by its import, not through that loader.
# - The manifest and LPAC ACL macros (mt.exe and icacls at build time).
if(NOT EXISTS "${CEF_ROOT}/include/cef_app.h" OR NOT EXISTS "${CEF_ROOT}/libcef_dll/CMakeLists.txt"
   OR NOT EXISTS "${CEF_ROOT}/Release/libcef.lib")
  message(FATAL_ERROR "CEF_ROOT=${CEF_ROOT} is no CEF binary distribution "
                      "(include/cef_app.h, libcef_dll/CMakeLists.txt and Release/libcef.lib are needed)")
endif()

# The CEF API version the library is written for; CEF's own name for the setting.
set(api_version 14800 CACHE STRING "CEF_API_VERSION the library and the wrapper are built for")

# cef_macros.cmake refuses to load unless FindCEF.cmake has found the distribution.
set(_CEF_ROOT "${CEF_ROOT}")
set(_CEF_ROOT_EXPLICIT 1)
include("${CEF_ROOT}/cmake/cef_macros.cmake")

# What cef_variables.cmake gives the wrapper, in GCC's terms: its shared and Windows definitions (without
# _HAS_EXCEPTIONS and NTDDI_VERSION, which only Visual Studio's headers read) and its GCC flags for Linux that
# hold for MinGW too, with -Wno-cast-function-type for the wrapper's casts of GetProcAddress's result (GCC's
# -Wextra, which the whole build uses, warns of them; cl does not).
set(CEF_INCLUDE_PATH "${CEF_ROOT}")
set(CEF_COMPILER_DEFINES
  __STDC_CONSTANT_MACROS __STDC_FORMAT_MACROS
  WIN32 _WIN32 _WINDOWS UNICODE _UNICODE WINVER=0x0A00 _WIN32_WINNT=0x0A00 NOMINMAX WIN32_LEAN_AND_MEAN
  CEF_API_VERSION=${api_version})
set(CEF_COMPILER_DEFINES_RELEASE NDEBUG)
set(CEF_COMPILER_FLAGS -fno-strict-aliasing -funwind-tables -Wno-unused-parameter -Wno-comment
  -Wno-deprecated-declarations -Wno-cast-function-type)
set(CEF_CXX_COMPILER_FLAGS -Wno-attributes -Wno-array-bounds -Wno-stringop-overflow)

add_subdirectory("${CEF_ROOT}/libcef_dll" "${CMAKE_BINARY_DIR}/libcef_dll_wrapper")
# The wrapper's list stays CEF's own; only the two code-signing sources MinGW-w64 cannot compile leave it.
get_target_property(_cef_wrapper_sources libcef_dll_wrapper SOURCES)
list(FILTER _cef_wrapper_sources EXCLUDE REGEX "wrapper/(cef_certificate_util_win|cef_scoped_library_loader_win)\\.cc$")
set_target_properties(libcef_dll_wrapper PROPERTIES SOURCES "${_cef_wrapper_sources}")

add_library(libcef INTERFACE)
target_include_directories(libcef SYSTEM INTERFACE "${CEF_ROOT}")
target_compile_definitions(libcef INTERFACE CEF_API_VERSION=${api_version})
# The wrapper before the import library it calls, and the system libraries the wrapper itself calls.
target_link_libraries(libcef INTERFACE libcef_dll_wrapper "${CEF_ROOT}/Release/libcef.lib"
  comctl32 gdi32 rpcrt4 shlwapi user32 shell32)
