#include "test_support.h"

#include <cstdlib>

namespace {
// ctest hands Linux paths; Wine maps the Linux root to drive Z:.
std::string FromEnv(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !*value) return "";
  std::string path = value;
  if (path[0] == '/') path = "Z:" + path;
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}
}  // namespace

std::string BuildDir() { return FromEnv("NUV_BUILD_DIR"); }
std::string SourceDir() { return FromEnv("NUV_SOURCE_DIR"); }
std::string BinDir() { return BuildDir() + "\\bin"; }
