// Shared helpers of the test binaries.
#pragma once

#include <string>

// The build tree and the source tree as Windows paths (ctest hands them to every test).
std::string BuildDir();
std::string SourceDir();
// <build>/bin, where every program and DLL of the build lies.
std::string BinDir();
