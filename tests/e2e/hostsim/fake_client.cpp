// A scripted stand-in for the browser process, started by the host simulator the way the browser is:
// fake_client.exe <pipe name> [session user]. HOSTSIM_FAKE_SCRIPT holds its actions, ';' between them:
//   connect        open \\.\pipe\<pipe name> in message mode
//   send <hex>     write one message
//   sendargs       write a JSON PDU {"args":[...]} with the command line as CommandLineToArgvW split it
//   sendenv <name> write a title PDU with that environment variable's value
//   echo           read one message and write it back unchanged
//   read           read one message; a failed read ends the process with the error code
//   close          close the pipe
//   sleep <ms>     wait
//   exit <code>    end the process with that code (also hex, for all 32 bits)
// A failed step ends the process with 200 + the step's index.
#include <windows.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

HANDLE g_pipe = INVALID_HANDLE_VALUE;

std::vector<uint8_t> FromHex(std::string hex) {
  std::erase(hex, ' ');
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  return out;
}

std::string Utf8(const std::wstring& w) {
  if (w.empty()) return "";
  const int n = WideCharToMultiByte(CP_UTF8, 0, w.c_str(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
  std::string out(n, '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.c_str(), static_cast<int>(w.size()), out.data(), n, nullptr, nullptr);
  return out;
}

std::string JsonString(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

void PutU16(std::vector<uint8_t>& v, uint16_t x) {
  v.push_back(static_cast<uint8_t>(x));
  v.push_back(static_cast<uint8_t>(x >> 8));
}

std::vector<uint8_t> Pdu(uint16_t type, const std::vector<uint8_t>& payload) {
  std::vector<uint8_t> out;
  PutU16(out, 1);
  PutU16(out, type);
  PutU16(out, static_cast<uint16_t>(payload.size()));
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

bool Write(const std::vector<uint8_t>& message) {
  DWORD written = 0;
  return WriteFile(g_pipe, message.data(), static_cast<DWORD>(message.size()), &written, nullptr) &&
         written == message.size();
}

// Reads one whole message; 0 or the error code.
DWORD Read(std::vector<uint8_t>& message) {
  message.clear();
  std::vector<uint8_t> buffer(1024);
  for (;;) {
    DWORD n = 0;
    const BOOL ok = ReadFile(g_pipe, buffer.data(), static_cast<DWORD>(buffer.size()), &n, nullptr);
    message.insert(message.end(), buffer.begin(), buffer.begin() + n);
    if (ok) return 0;
    const DWORD error = GetLastError();
    if (error != ERROR_MORE_DATA) return error;
  }
}

bool Run(const std::string& action, const std::string& arg, int argc, wchar_t** argv) {
  if (action == "connect") {
    const std::wstring name = L"\\\\.\\pipe\\" + std::wstring(argc > 1 ? argv[1] : L"");
    if (!WaitNamedPipeW(name.c_str(), 5000)) return false;
    g_pipe = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    DWORD mode = PIPE_READMODE_MESSAGE;
    return g_pipe != INVALID_HANDLE_VALUE && SetNamedPipeHandleState(g_pipe, &mode, nullptr, nullptr);
  }
  if (action == "send") return Write(FromHex(arg));
  if (action == "sendargs" || action == "sendenv") {
    std::string text;
    if (action == "sendargs") {
      text = "{\"args\":[";
      for (int i = 0; i < argc; ++i) text += (i ? "," : "") + JsonString(Utf8(argv[i]));
      text += "]}";
    } else {
      const char* value = std::getenv(arg.c_str());
      text = value ? value : "";
    }
    std::vector<uint8_t> payload;
    if (action == "sendargs") {
      const uint32_t n = static_cast<uint32_t>(text.size());
      for (int i = 0; i < 4; ++i) payload.push_back(static_cast<uint8_t>(n >> (8 * i)));
    } else {
      PutU16(payload, static_cast<uint16_t>(text.size()));
    }
    payload.insert(payload.end(), text.begin(), text.end());
    return Write(Pdu(action == "sendargs" ? 0x8009 : 0x8006, payload));
  }
  if (action == "echo" || action == "read") {
    std::vector<uint8_t> message;
    const DWORD error = Read(message);
    if (error != 0) ExitProcess(error);
    return action == "read" || Write(message);
  }
  if (action == "close") return CloseHandle(g_pipe);
  if (action == "sleep") {
    Sleep(std::strtoul(arg.c_str(), nullptr, 10));
    return true;
  }
  if (action == "exit") ExitProcess(std::strtoul(arg.c_str(), nullptr, 0));
  return false;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const char* script = std::getenv("HOSTSIM_FAKE_SCRIPT");
  std::string rest = script ? script : "";
  for (int index = 0; !rest.empty(); ++index) {
    const size_t semicolon = rest.find(';');
    std::string step = rest.substr(0, semicolon);
    rest = semicolon == std::string::npos ? "" : rest.substr(semicolon + 1);
    const size_t space = step.find(' ');
    const std::string action = step.substr(0, space);
    const std::string arg = space == std::string::npos ? "" : step.substr(space + 1);
    if (!Run(action, arg, argc, argv)) return 200 + index;
  }
  return 0;
}
