// CefCommandLine in the manner of base::CommandLine on Windows: switches
// start with "--", "-" or "/", names are lower-cased, "--" ends the switches.
#ifndef CEF_LIBCEF_COMMAND_LINE_IMPL_H_
#define CEF_LIBCEF_COMMAND_LINE_IMPL_H_

#include <map>
#include <string>
#include <vector>

#include "include/cef_command_line.h"

namespace cef_standin {

class CefCommandLineImpl : public CefCommandLine {
 public:
  CefCommandLineImpl();

  // Parses |command_line| as CommandLineToArgvW does.
  static CefRefPtr<CefCommandLineImpl> FromString(const std::wstring& command_line);

  void SetReadOnly(bool read_only) { read_only_ = read_only; }
  // Switches in name order and the arguments, as wide strings.
  const std::map<std::wstring, std::wstring>& switches() const {
    return switches_;
  }
  std::vector<std::wstring> arguments() const;

  // CefCommandLine methods:
  bool IsValid() override { return true; }
  bool IsReadOnly() override { return read_only_; }
  CefRefPtr<CefCommandLine> Copy() override;
  void InitFromArgv(int argc, const char* const* argv) override;
  void InitFromString(const CefString& command_line) override;
  void Reset() override;
  void GetArgv(std::vector<CefString>& argv) override;
  CefString GetCommandLineString() override;
  CefString GetProgram() override;
  void SetProgram(const CefString& program) override;
  bool HasSwitches() override;
  bool HasSwitch(const CefString& name) override;
  CefString GetSwitchValue(const CefString& name) override;
  void GetSwitches(SwitchMap& switches) override;
  void AppendSwitch(const CefString& name) override;
  void AppendSwitchWithValue(const CefString& name,
                             const CefString& value) override;
  void RemoveSwitch(const CefString& name) override;
  bool HasArguments() override;
  void GetArguments(ArgumentList& arguments) override;
  void AppendArgument(const CefString& argument) override;
  void PrependWrapper(const CefString& wrapper) override;

 private:
  void InitFromArgs(const std::vector<std::wstring>& args);
  void AppendSwitchNative(const std::wstring& name, const std::wstring& value);

  // argv_[0] is the program; switches come before begin_args_.
  std::vector<std::wstring> argv_;
  size_t begin_args_ = 1;
  std::map<std::wstring, std::wstring> switches_;
  bool read_only_ = false;

  IMPLEMENT_REFCOUNTING(CefCommandLineImpl);
};

}  // namespace cef_standin

#endif  // CEF_LIBCEF_COMMAND_LINE_IMPL_H_
