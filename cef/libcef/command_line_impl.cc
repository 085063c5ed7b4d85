/*
 * Keeps a command line as one vector (program, then switches, then arguments) beside a map from
 * lower-case switch name to value that answers lookups. SplitArgs breaks up text, InitFromArgs
 * sorts the pieces into place, and GetCommandLineString joins them again. A change to a switch has
 * to touch the vector and the map together and keep begin_args_ on the first argument. Once
 * read_only_ is set, the public methods that change the line return without effect; the private
 * helpers leave that check to their callers.
 */
#include "libcef/command_line_impl.h"

#include <windows.h>

#include <shellapi.h>

#include <algorithm>

#include "libcef/string_util.h"

namespace cef_standin {
namespace {

const wchar_t kSwitchTerminator[] = L"--";

std::wstring Lower(const std::wstring& text) {
  return Utf16ToWide(AsciiLower(WideToUtf16(text)));
}

// Splits "--name=value" (or "-name", "/name") into name and value.
bool IsSwitch(const std::wstring& arg, std::wstring* name, std::wstring* value) {
  size_t prefix = 0;
  if (arg.rfind(L"--", 0) == 0)
    prefix = 2;
  else if (arg.rfind(L"-", 0) == 0 || arg.rfind(L"/", 0) == 0)
    prefix = 1;
  // A bare "-", "/" or "--" has nothing behind its prefix and counts as an argument.
  if (prefix == 0 || arg.size() == prefix)
    return false;
  const std::wstring body = arg.substr(prefix);
  // Only the first '=' splits: "--a=b=c" gives the name "a" and the value "b=c". Without one, the
  // whole body is the name.
  const size_t equals = body.find(L'=');
  *name = Lower(body.substr(0, equals));
  *value = equals == std::wstring::npos ? std::wstring() : body.substr(equals + 1);
  return !name->empty();
}

// Quotes as CommandLineToArgvW expects it back.
std::wstring Quote(const std::wstring& arg) {
  // An empty argument still needs its quotes, or it would vanish when the line is split again.
  if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos)
    return arg;
  std::wstring out = L"\"";
  for (size_t i = 0; i < arg.size(); ++i) {
    size_t backslashes = 0;
    while (i < arg.size() && arg[i] == L'\\') {
      ++backslashes;
      ++i;
    }
    if (i == arg.size()) {
      out.append(backslashes * 2, L'\\');
      break;
    }
    if (arg[i] == L'"') {
      // Before a quote, each backslash is doubled and one more escapes the quote itself: one
      // backslash and a quote become three backslashes and a quote.
      out.append(backslashes * 2 + 1, L'\\');
      out.push_back(L'"');
    } else {
      out.append(backslashes, L'\\');
      out.push_back(arg[i]);
    }
  }
  out.push_back(L'"');
  return out;
}

std::vector<std::wstring> SplitArgs(const std::wstring& text) {
  std::vector<std::wstring> args;
  // CommandLineToArgvW answers an empty string with the path of the running executable, so it must
  // not be asked.
  if (text.empty())
    return args;
  int count = 0;
  LPWSTR* argv = CommandLineToArgvW(text.c_str(), &count);
  if (!argv)
    return args;
  for (int i = 0; i < count; ++i)
    args.emplace_back(argv[i]);
  LocalFree(argv);
  return args;
}

}  // namespace

// One empty string, so that argv_[0] exists before any program is set.
CefCommandLineImpl::CefCommandLineImpl() : argv_(1) {}

CefRefPtr<CefCommandLineImpl> CefCommandLineImpl::FromString(
    const std::wstring& command_line) {
  CefRefPtr<CefCommandLineImpl> result = new CefCommandLineImpl();
  result->InitFromArgs(SplitArgs(command_line));
  return result;
}

std::vector<std::wstring> CefCommandLineImpl::arguments() const {
  std::vector<std::wstring> args(argv_.begin() + begin_args_, argv_.end());
  // Only the first terminator goes, as in base::CommandLine::GetArgs.
  auto terminator = std::find(args.begin(), args.end(), kSwitchTerminator);
  if (terminator != args.end())
    args.erase(terminator);
  return args;
}

CefRefPtr<CefCommandLine> CefCommandLineImpl::Copy() {
  // read_only_ is not copied: the copy of a frozen command line can be changed.
  CefRefPtr<CefCommandLineImpl> copy = new CefCommandLineImpl();
  copy->argv_ = argv_;
  copy->begin_args_ = begin_args_;
  copy->switches_ = switches_;
  return copy;
}

void CefCommandLineImpl::InitFromArgs(const std::vector<std::wstring>& args) {
  argv_.assign(1, args.empty() ? std::wstring() : args[0]);
  begin_args_ = 1;
  switches_.clear();
  bool parse_switches = true;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::wstring& arg = args[i];
    // Stays false once "--" is met. The terminator itself and all that follows it are kept as
    // arguments.
    parse_switches = parse_switches && arg != kSwitchTerminator;
    std::wstring name, value;
    // Switches found after an argument still move in front of it: "app x --a" is stored as app,
    // --a, x with begin_args_ at 2.
    if (parse_switches && IsSwitch(arg, &name, &value))
      AppendSwitchNative(name, value);
    else
      argv_.push_back(arg);
  }
}

void CefCommandLineImpl::InitFromArgv(int argc, const char* const* argv) {
  if (read_only_)
    return;
  std::vector<std::wstring> args;
  for (int i = 0; i < argc; ++i)
    args.push_back(Utf16ToWide(Utf8ToUtf16(argv[i] ? argv[i] : "")));
  InitFromArgs(args);
}

void CefCommandLineImpl::InitFromString(const CefString& command_line) {
  if (read_only_)
    return;
  InitFromArgs(SplitArgs(command_line.ToWString()));
}

void CefCommandLineImpl::Reset() {
  if (read_only_)
    return;
  argv_.assign(1, std::wstring());
  begin_args_ = 1;
  switches_.clear();
}

void CefCommandLineImpl::GetArgv(std::vector<CefString>& argv) {
  argv.assign(argv_.begin(), argv_.end());
}

CefString CefCommandLineImpl::GetCommandLineString() {
  std::wstring out = Quote(argv_[0]);
  bool parse_switches = true;
  for (size_t i = 1; i < argv_.size(); ++i) {
    const std::wstring& arg = argv_[i];
    parse_switches = parse_switches && arg != kSwitchTerminator;
    out.push_back(L' ');
    std::wstring name, value;
    if (parse_switches && IsSwitch(arg, &name, &value)) {
      // The name stays outside the quotes and only the value is quoted, so the value "b c" of the
      // switch "a" is written as --a="b c".
      out += arg.substr(0, arg.find(L'='));
      if (!value.empty())
        out += L"=" + Quote(value);
    } else {
      out += Quote(arg);
    }
  }
  return out;
}

CefString CefCommandLineImpl::GetProgram() {
  return argv_[0];
}

void CefCommandLineImpl::SetProgram(const CefString& program) {
  if (!read_only_)
    argv_[0] = program.ToWString();
}

bool CefCommandLineImpl::HasSwitches() {
  return !switches_.empty();
}

bool CefCommandLineImpl::HasSwitch(const CefString& name) {
  return switches_.count(Lower(name.ToWString())) != 0;
}

CefString CefCommandLineImpl::GetSwitchValue(const CefString& name) {
  auto it = switches_.find(Lower(name.ToWString()));
  return it == switches_.end() ? CefString() : CefString(it->second);
}

void CefCommandLineImpl::GetSwitches(SwitchMap& switches) {
  switches.clear();
  for (const auto& [name, value] : switches_)
    switches.emplace(name, value);
}

// Expects a lower-case name, as IsSwitch and AppendSwitchWithValue supply it. The new entry goes
// to the end of the switch block. A repeated name overwrites the map entry but leaves the older
// string in argv_: after --a=1 and --a=2 the value is 2 and both strings remain.
void CefCommandLineImpl::AppendSwitchNative(const std::wstring& name,
                                            const std::wstring& value) {
  std::wstring arg = L"--" + name;
  if (!value.empty())
    arg += L"=" + value;
  switches_[name] = value;
  argv_.insert(argv_.begin() + static_cast<std::ptrdiff_t>(begin_args_), arg);
  ++begin_args_;
}

void CefCommandLineImpl::AppendSwitch(const CefString& name) {
  AppendSwitchWithValue(name, CefString());
}

void CefCommandLineImpl::AppendSwitchWithValue(const CefString& name,
                                               const CefString& value) {
  if (read_only_ || name.empty())
    return;
  AppendSwitchNative(Lower(name.ToWString()), value.ToWString());
}

void CefCommandLineImpl::RemoveSwitch(const CefString& name) {
  if (read_only_)
    return;
  const std::wstring key = Lower(name.ToWString());
  if (switches_.erase(key) == 0)
    return;
  // Goes through the whole block, because a repeated switch has several entries. The index
  // advances only when nothing was erased, and arguments that look like the switch lie beyond
  // begin_args_ and stay.
  for (size_t i = 1; i < begin_args_;) {
    std::wstring switch_name, value;
    if (IsSwitch(argv_[i], &switch_name, &value) && switch_name == key) {
      argv_.erase(argv_.begin() + static_cast<std::ptrdiff_t>(i));
      --begin_args_;
    } else {
      ++i;
    }
  }
}

bool CefCommandLineImpl::HasArguments() {
  return !arguments().empty();
}

void CefCommandLineImpl::GetArguments(ArgumentList& arguments) {
  const auto args = this->arguments();
  arguments.assign(args.begin(), args.end());
}

void CefCommandLineImpl::AppendArgument(const CefString& argument) {
  if (!read_only_)
    argv_.push_back(argument.ToWString());
}

void CefCommandLineImpl::PrependWrapper(const CefString& wrapper) {
  if (read_only_ || wrapper.empty())
    return;
  // Split on spaces, as base::CommandLine does for wrappers.
  std::vector<std::wstring> parts;
  std::wstring text = wrapper.ToWString();
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(L' ', start);
    if (end == std::wstring::npos)
      end = text.size();
    // Runs of spaces leave no empty parts.
    if (end > start)
      parts.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  argv_.insert(argv_.begin(), parts.begin(), parts.end());
  // Program and switches move back by the number of parts: wrapping "app" in "a b" gives a, b, app
  // and moves begin_args_ from 1 to 3.
  begin_args_ += parts.size();
}

}  // namespace cef_standin

// static
CefRefPtr<CefCommandLine> CefCommandLine::CreateCommandLine() {
  return new cef_standin::CefCommandLineImpl();
}
