// The proxy of the instance's request context: the system's from browser creation, then the host's proxy
// commands as a fixed server or, with the PAC template of the installation, as a PAC script, and the
// credentials that a command names for its proxy.
#include <string>
#include <vector>

#include "browser/browser_ctrl.h"
#include "browser/proxy_settings.h"
#include "channel/browser_pipe_client.h"
#include "foundation/guarded.h"
#include "foundation/redact.h"
#include "foundation/text_util.h"
#include "foundation/trace.h"
#include "include/cef_parser.h"

// Turns the host's proxy commands into Chromium's "proxy" preference on the request context. A
// command is parsed first; its host and port then become either a PAC script packed into a data:
// URL or a fixed server, and one helper writes the resulting dictionary, as it does for the system
// setting. Credentials are stored under a lock only after the preference was accepted, and a later
// challenge from that proxy takes them once. A command that fails to parse, or whose preference is
// refused, is reported to the host over the pipe.
NUV_TRACE_FILE("browser_ctrl_proxy.cpp")

namespace {

// Sent to the host for a failed proxy command, the same for a parse failure as for a refused
// preference.
constexpr uint32_t kProxyStatusErrorCode = 0xFFFFFFFF;
// The HRESULT E_FAIL as a signed number: negative, so distinct from the 0 that means success.
constexpr int32_t kEFail = static_cast<int32_t>(0x80004005);
// Appended directly to the executable's directory, so it brings its own separator.
constexpr char kPacTemplateFile[] = "\\KMO.pac.tmpl";
// Chromium takes a PAC script given as text through a data: URL of this type.
constexpr char kPacDataUrlPrefix[] = "data:application/x-ns-proxy-autoconfig;base64,";

// The PAC script for |server|, or empty when the fixed-server form is to be used.
std::string BuildPacScript(const std::wstring& server_wide, const std::string& server) {
  const std::string path = GetExecutableDirectory() + kPacTemplateFile;
  TRACE_FLOW("SetProxyConfig", "PAC template", path);
  const std::string pac_template = ReadFileIntoString(path);
  // An empty result, for whatever reason, is no error: it selects the fixed-server form.
  if (pac_template.empty()) {
    TRACE_FLOW("SetProxyConfig", "no PAC template");
    return std::string();
  }
  const std::string script = FillPacTemplate(pac_template, server);
  if (script.empty()) {
    TRACE_FLOW("SetProxyConfig", "PAC template without placeholder", kPacServerPlaceholder);
    return std::string();
  }
  // The host's text is pasted into the script's JavaScript: only a plain host and port go there.
  if (!IsPacSafeServer(server_wide)) {
    // Only the filled-in script is dropped, not the command: the caller then sets the same text as
    // a fixed server, where it is not run as JavaScript.
    TRACE_KMO_FAILURE("SetProxyConfig", "proxy server refused for the PAC script; fixed server used");
    return std::string();
  }
  TRACE_FLOW("SetProxyConfig", "PAC script filled in", script.size());
  return script;
}

// SetPreference takes a CefValue, so the dictionary is wrapped first. CEF accepts the call on the
// browser process's UI thread only. |caller| merely labels the traces.
bool SetProxyPreference(CefRefPtr<CefRequestContext> context, CefRefPtr<CefDictionaryValue> dictionary,
                        const char* caller) {
  CefRefPtr<CefValue> value = CefValue::Create();
  if (!value->SetDictionary(dictionary)) {
    TRACE_ERROR(caller, "proxy value not made");
    return false;
  }
  CefString error;
  if (!context->SetPreference("proxy", value, error)) {
    TRACE_ERROR(caller, "SetPreference refused", error.ToString());
    return false;
  }
  return true;
}

// Reads back what the context now holds, for the trace alone: nothing is returned, so a missing
// preference does not turn a successful SetProxyConfig into a failure.
void TraceProxyPreference(CefRefPtr<CefRequestContext> context) {
  CefRefPtr<CefValue> value = context->GetPreference("proxy");
  CefRefPtr<CefDictionaryValue> dictionary = value ? value->GetDictionary() : nullptr;
  if (!dictionary) {
    TRACE_FLOW("SetProxyConfig", "no proxy preference read back");
    return;
  }
  std::vector<CefString> keys;
  dictionary->GetKeys(keys);
  for (const CefString& key : keys) {
    // A value that is not a string reads as empty here and shows up with size 0.
    const std::string text = dictionary->GetString(key).ToString();
    TRACE_FLOW("SetProxyConfig", "proxy preference", key.ToString(), text.size(), RedactForLog(text));
  }
}

}  // namespace

// Mode "system" needs neither server nor script. A null context is ignored and a refusal is only
// traced, so the caller learns of neither.
void set_system_proxy_setting(CefRefPtr<CefRequestContext> context) {
  TRACE_FLOW("set_system_proxy_setting");
  if (!context) return;
  CefRefPtr<CefDictionaryValue> dictionary = CefDictionaryValue::Create();
  dictionary->SetString("mode", "system");
  SetProxyPreference(context, dictionary, "set_system_proxy_setting");
}

// Returns 0 once the preference is accepted, otherwise kEFail. For "proxy1:8080", a usable
// template gives mode pac_script with the script in pac_url; without one the mode is fixed_servers
// and server is "proxy1:8080".
int32_t CBrowserCtrl::SetProxyConfig(uint16_t browser_id, const std::wstring& server_wide) {
  TRACE_FLOW("CBrowserCtrl::SetProxyConfig", browser_id, server_wide);
  if (!request_context_) {
    TRACE_ERROR("CBrowserCtrl::SetProxyConfig", "no request context");
    return kEFail;
  }
  const std::string server = WStringToUtf8(server_wide);

  std::string script;
  // |script| is assigned only when BuildPacScript returns, so work cut short leaves it empty and
  // the fixed-server branch is taken.
  Guarded("CBrowserCtrl::SetProxyConfig", [&] { script = BuildPacScript(server_wide, server); });

  CefRefPtr<CefDictionaryValue> dictionary = CefDictionaryValue::Create();
  if (!script.empty()) {
    // Base64 keeps the script's quotes, spaces and line breaks from breaking the URL.
    const std::string url = kPacDataUrlPrefix + CefBase64Encode(script.data(), script.size()).ToString();
    dictionary->SetString("mode", "pac_script");
    dictionary->SetString("pac_url", url);
    TRACE_FLOW("CBrowserCtrl::SetProxyConfig", "PAC script", script);
  } else {
    dictionary->SetString("mode", "fixed_servers");
    if (!server.empty()) dictionary->SetString("server", server);
    TRACE_FLOW("CBrowserCtrl::SetProxyConfig", "fixed server", server);
  }
  if (!SetProxyPreference(request_context_, dictionary, "CBrowserCtrl::SetProxyConfig")) return kEFail;
  TraceProxyPreference(request_context_);
  return 0;
}

std::unique_ptr<ProxySettings> CBrowserCtrl::TakeHostProxyCredentials(const std::wstring& host, int port) {
  std::lock_guard<std::mutex> lock(proxy_credentials_lock_);
  if (!proxy_credentials_ || !IsChallengeFromProxy(*proxy_credentials_, host, port)) return nullptr;
  return std::move(proxy_credentials_);
}

void CBrowserCtrl::OnBrowserSetProxy(uint16_t browser_id, const std::wstring& proxy) {
  TRACE_FLOW("CBrowserCtrl::OnBrowserSetProxy", "entry", browser_id);
  int32_t result = kEFail;
  std::unique_ptr<ProxySettings> settings = ParseProxySettings(proxy.c_str());
  if (!settings) {
    // Not the string: it may hold a password.
    TRACE_KMO_FAILURE("CBrowserCtrl::OnBrowserSetProxy", "proxy string not parsed");
    TRACE_ERROR("CBrowserCtrl::OnBrowserSetProxy", "proxy string not parsed");
  } else {
    // Without a host name there is no proxy (its URL would be empty).
    if (settings->hostname.empty()) return;
    const std::wstring for_log = BuildProxyUrlForLog(*settings);
    TRACE_KMO_EVENT("CBrowserCtrl::OnBrowserSetProxy", for_log);
    TRACE_FLOW("CBrowserCtrl::OnBrowserSetProxy", for_log);
    const std::wstring server = settings->hostname + L":" + settings->port;
    TRACE_KMO_EVENT("CBrowserCtrl::OnBrowserSetProxy", "server", server);
    TRACE_FLOW("CBrowserCtrl::OnBrowserSetProxy", "server", server);
    result = SetProxyConfig(browser_id, server);
    if (result == 0) {
      // The proxy named now is the one its credentials are for; without any, the dialog answers it.
      std::lock_guard<std::mutex> lock(proxy_credentials_lock_);
      if (settings->username.empty()) {
        proxy_credentials_.reset();
      } else {
        proxy_credentials_ = std::move(settings);
      }
      TRACE_FLOW("CBrowserCtrl::OnBrowserSetProxy", "exit");
      return;
    }
  }
  TRACE_KMO_FAILURE("CBrowserCtrl::OnBrowserSetProxy", "proxy not set", result);
  TRACE_ERROR("CBrowserCtrl::OnBrowserSetProxy", "proxy not set", result);
  if (pipe_client_ && !pipe_client_->SendMessage_BrowserStatusErrorC2H(browser_id, 0, kProxyStatusErrorCode))
    HandlePipeMsgError();
}
