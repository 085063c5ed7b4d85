#include "libcef/request_context_impl.h"

#include <algorithm>

#include "include/cef_parser.h"
#include "include/wrapper/cef_closure_task.h"
#include "libcef/cookie_manager_impl.h"
#include "libcef/engine.h"
#include "libcef/record.h"

namespace cef_standin {
namespace {

// A null callback is allowed and posts nothing. Since the call is posted, a caller on the UI
// thread gets its return value before OnComplete runs; the bound reference keeps the callback
// alive until then.
void Complete(CefRefPtr<CefCompletionCallback> callback) {
  if (!callback)
    return;
  CefPostTask(TID_UI, base::BindOnce(
                          [](CefRefPtr<CefCompletionCallback> c) noexcept {
                            c->OnComplete();
                          },
                          callback));
}

// Converts by way of JSON text, for the call record. A null value, which SetPreference takes as a
// reset, becomes JSON null.
nlohmann::json ValueToJson(CefRefPtr<CefValue> value) {
  if (!value)
    return nullptr;
  const std::string text = CefWriteJSON(value, JSON_WRITER_DEFAULT).ToString();
  // Parsing an empty text would throw, so a value that could not be written is recorded as JSON
  // null.
  return text.empty() ? nlohmann::json() : nlohmann::json::parse(text);
}

// OnRequestContextInitialized follows in a UI task.
void NotifyInitialized(CefRefPtr<CefRequestContextHandler> handler,
                       CefRefPtr<CefRequestContext> context) {
  if (!handler)
    return;
  // The task holds references to both objects, so the context outlives the call even if the
  // creator drops it at once.
  CefPostTask(TID_UI, base::BindOnce(
                          [](CefRefPtr<CefRequestContextHandler> h,
                             CefRefPtr<CefRequestContext> c) noexcept {
                            h->OnRequestContextInitialized(c);
                          },
                          handler, context));
}

// Gives the type names used in SetPreference's mismatch text. VTYPE_INVALID has no case of its own
// and ends up as UNKNOWN.
const char* TypeName(CefValueType type) {
  switch (type) {
    case VTYPE_NULL: return "NULL";
    case VTYPE_BOOL: return "BOOLEAN";
    case VTYPE_INT: return "INTEGER";
    case VTYPE_DOUBLE: return "DOUBLE";
    case VTYPE_STRING: return "STRING";
    case VTYPE_BINARY: return "BINARY";
    case VTYPE_DICTIONARY: return "DICTIONARY";
    case VTYPE_LIST: return "LIST";
    default: return "UNKNOWN";
  }
}

// The preferences the engine registers, with their types and defaults
// (Chromium registers "proxy" as ProxyConfigDictionary::CreateSystem()).
struct RegisteredPreference {
  const char* name;
  // SetPreference demands exactly this type and converts nothing.
  CefValueType type;
  // Parsed anew for each read that needs it, so callers never share one default object. It has to
  // parse to a value of the type given beside it.
  const char* default_json;
};
constexpr RegisteredPreference kRegisteredPreferences[] = {
    {"proxy", VTYPE_DICTIONARY, R"({"mode":"system"})"},
};

// Compares the whole name, case included. The result points into the constant table, so it stays
// valid and must not be freed; null means the name is not registered.
const RegisteredPreference* FindRegistered(const CefString& name) {
  const std::string text = name.ToString();
  for (const RegisteredPreference& pref : kRegisteredPreferences) {
    if (text == pref.name)
      return &pref;
  }
  return nullptr;
}

}  // namespace

// Takes no lock here, because GetPreference locks the store's mutex and that mutex cannot be
// locked twice by one thread. With nothing set by the user the result is the default, a dictionary
// whose mode is "system".
CefRefPtr<CefDictionaryValue> CefRequestContextImpl::ProxyPreference() {
  CefRefPtr<CefValue> value = GetPreference("proxy");
  return value ? value->GetDictionary() : nullptr;
}

// Contexts constructed with the same store pointers share cookies, preferences and proxy
// credentials; the settings and the handler belong to this one alone.
CefRequestContextImpl::CefRequestContextImpl(
    const CefRequestContextSettings& settings,
    CefRefPtr<CefRequestContextHandler> handler, bool global,
    CefRefPtr<CefCookieManagerImpl> cookie_store,
    std::shared_ptr<PreferenceStore> preferences)
    : settings_(settings),
      handler_(std::move(handler)),
      global_(global),
      cookie_store_(std::move(cookie_store)),
      preferences_(std::move(preferences)) {}

// Returns a copy made under the lock. An empty string means nothing is kept for this proxy.
std::string CefRequestContextImpl::ProxyCredentials(const std::string& proxy) {
  std::lock_guard<std::mutex> lock(preferences_->mutex);
  auto it = preferences_->proxy_credentials.find(proxy);
  return it == preferences_->proxy_credentials.end() ? std::string() : it->second;
}

void CefRequestContextImpl::SetProxyCredentials(const std::string& proxy,
                                                const std::string& value) {
  std::lock_guard<std::mutex> lock(preferences_->mutex);
  preferences_->proxy_credentials[proxy] = value;
}

// Erases the entry only while it still holds the refused value. If one request was refused with
// "a" while another has already stored "b", forgetting "a" leaves "b" in place.
void CefRequestContextImpl::ForgetProxyCredentials(const std::string& proxy,
                                                   const std::string& value) {
  std::lock_guard<std::mutex> lock(preferences_->mutex);
  auto it = preferences_->proxy_credentials.find(proxy);
  if (it != preferences_->proxy_credentials.end() && it->second == value)
    preferences_->proxy_credentials.erase(it);
}

namespace {

// The directory of a request's path, as the cache keeps it: up to its last
// "/" (http_auth_cache.cc).
std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string("/") : path.substr(0, slash + 1);
}

}  // namespace

std::string CefRequestContextImpl::ServerCredentialsFor(const std::string& origin,
                                                        const std::string& path) {
  const std::string directory = DirectoryOf(path);
  std::lock_guard<std::mutex> lock(preferences_->mutex);
  // The entry of the longest enclosing directory wins.
  const ServerCredentials* best = nullptr;
  size_t best_length = 0;
  for (const ServerCredentials& entry : preferences_->server_credentials) {
    if (entry.origin != origin)
      continue;
    for (const std::string& d : entry.directories) {
      if (directory.compare(0, d.size(), d) == 0 && (!best || d.size() > best_length)) {
        best = &entry;
        best_length = d.size();
      }
    }
  }
  return best ? best->authorization : std::string();
}

std::string CefRequestContextImpl::ServerCredentialsForRealm(const std::string& origin,
                                                             const std::string& realm,
                                                             const std::string& scheme) {
  std::lock_guard<std::mutex> lock(preferences_->mutex);
  for (const ServerCredentials& entry : preferences_->server_credentials) {
    if (entry.origin == origin && entry.realm == realm && entry.scheme == scheme)
      return entry.authorization;
  }
  return std::string();
}

void CefRequestContextImpl::AddServerCredentials(const std::string& origin,
                                                 const std::string& realm,
                                                 const std::string& scheme,
                                                 const std::string& path,
                                                 const std::string& authorization) {
  const std::string directory = DirectoryOf(path);
  std::lock_guard<std::mutex> lock(preferences_->mutex);
  for (ServerCredentials& entry : preferences_->server_credentials) {
    if (entry.origin == origin && entry.realm == realm && entry.scheme == scheme) {
      entry.authorization = authorization;
      if (std::find(entry.directories.begin(), entry.directories.end(), directory) ==
          entry.directories.end())
        entry.directories.push_back(directory);
      return;
    }
  }
  preferences_->server_credentials.push_back({origin, realm, scheme, authorization, {directory}});
}

void CefRequestContextImpl::ForgetServerCredentials(const std::string& origin,
                                                    const std::string& authorization) {
  std::lock_guard<std::mutex> lock(preferences_->mutex);
  auto& entries = preferences_->server_credentials;
  entries.erase(std::remove_if(entries.begin(), entries.end(),
                               [&](const ServerCredentials& e) {
                                 return e.origin == origin && e.authorization == authorization;
                               }),
                entries.end());
}

bool CefRequestContextImpl::HasCertificateException(const std::string& host,
                                                    const std::vector<unsigned char>& der,
                                                    int error) {
  std::lock_guard<std::mutex> lock(preferences_->mutex);
  return preferences_->certificate_exceptions.count({host, der, error}) > 0;
}

void CefRequestContextImpl::AddCertificateException(const std::string& host,
                                                    const std::vector<unsigned char>& der,
                                                    int error) {
  std::lock_guard<std::mutex> lock(preferences_->mutex);
  preferences_->certificate_exceptions.insert({host, der, error});
}

// Tells whether the name is registered, not whether a value was set: "proxy" answers true from the
// start.
bool CefRequestContextImpl::HasPreference(const CefString& name) {
  return FindRegistered(name) != nullptr;
}

CefRefPtr<CefValue> CefRequestContextImpl::GetPreference(const CefString& name) {
  const RegisteredPreference* pref = FindRegistered(name);
  if (!pref)
    return nullptr;
  std::lock_guard<std::mutex> lock(preferences_->mutex);
  CefRefPtr<CefValue> value = preferences_->values->GetValue(name);
  // The stored value is copied so that the caller can change the result without altering the store
  // outside its mutex.
  return value ? value->Copy() : CefParseJSON(pref->default_json, JSON_PARSER_RFC);
}

CefRefPtr<CefDictionaryValue> CefRequestContextImpl::GetAllPreferences(
    bool include_defaults) {
  std::lock_guard<std::mutex> lock(preferences_->mutex);
  // Works on a copy, since the defaults added below would otherwise end up in the store as if the
  // user had set them. The false argument keeps empty child lists and dictionaries.
  CefRefPtr<CefDictionaryValue> all = preferences_->values->Copy(false);
  if (include_defaults) {
    for (const RegisteredPreference& pref : kRegisteredPreferences) {
      // A value set by the user wins over the default.
      if (!all->HasKey(pref.name))
        all->SetValue(pref.name, CefParseJSON(pref.default_json, JSON_PARSER_RFC));
    }
  }
  return all;
}

// True does not promise that SetPreference succeeds: that call must also be on the UI thread and
// bring a value of the registered type.
bool CefRequestContextImpl::CanSetPreference(const CefString& name) {
  return FindRegistered(name) != nullptr;
}

bool CefRequestContextImpl::SetPreference(const CefString& name,
                                          CefRefPtr<CefValue> value,
                                          CefString& error) {
  // Recorded ahead of the checks, so refused calls show up in the record as well.
  RecordCall("CefRequestContext::SetPreference",
             {{"name", name.ToString()}, {"value", ValueToJson(value)},
              {"global", global_}});
  // request_context_impl.cc's VerifyBrowserContext: no error text.
  if (!CefCurrentlyOn(TID_UI))
    return false;
  // pref_helper.cc's checks and texts.
  const RegisteredPreference* pref = FindRegistered(name);
  if (!pref) {
    error = "Trying to modify an unregistered preference";
    return false;
  }
  std::lock_guard<std::mutex> lock(preferences_->mutex);
  // A null value is a valid request to reset, and succeeds even if nothing was stored.
  if (!value) {
    preferences_->values->Remove(name);  // Back to the default.
    return true;
  }
  // Checked before the type, so an invalid value gets its own error text and not a type mismatch.
  if (!value->IsValid()) {
    error = "A valid value is required";
    return false;
  }
  // For example, a string given for "proxy" fails with "Trying to set a preference of type
  // DICTIONARY to value of type STRING", and the stored value stays as it was.
  if (value->GetType() != pref->type) {
    error = std::string("Trying to set a preference of type ") +
            TypeName(pref->type) + " to value of type " +
            TypeName(value->GetType());
    return false;
  }
  preferences_->values->SetValue(name, value->Copy());  // CEF stores a copy.
  return true;
}

// Compares object identity; two contexts on the same storage are still not the same.
bool CefRequestContextImpl::IsSame(CefRefPtr<CefRequestContext> other) {
  return other.get() == this;
}

bool CefRequestContextImpl::IsSharingWith(CefRefPtr<CefRequestContext> other) {
  // Storage is shared when the browser context (here: its cookie store) is.
  auto* other_impl = static_cast<CefRequestContextImpl*>(other.get());
  // A null context shares with nobody. The cast relies on each context passed in being a
  // CefRequestContextImpl.
  return other_impl && other_impl->cookie_store_ == cookie_store_;
}

CefString CefRequestContextImpl::GetCachePath() {
  return CefString(&settings_.cache_path);
}

CefRefPtr<CefCookieManager> CefRequestContextImpl::GetCookieManager(
    CefRefPtr<CefCompletionCallback> callback) {
  // The store already exists, so it is returned at once without waiting for the callback.
  Complete(callback);
  return cookie_store_;
}

void CefRequestContextImpl::ClearCertificateExceptions(
    CefRefPtr<CefCompletionCallback> callback) {
  {
    std::lock_guard<std::mutex> lock(preferences_->mutex);
    preferences_->certificate_exceptions.clear();
  }
  Complete(callback);
}

void CefRequestContextImpl::ClearHttpAuthCredentials(
    CefRefPtr<CefCompletionCallback> callback) {
  {
    std::lock_guard<std::mutex> lock(preferences_->mutex);
    // Server and proxy entries alike (ClearHttpAuthCache).
    preferences_->proxy_credentials.clear();
    preferences_->server_credentials.clear();
  }
  Complete(callback);
}

void CefRequestContextImpl::CloseAllConnections(
    CefRefPtr<CefCompletionCallback> callback) {
  Complete(callback);
}

}  // namespace cef_standin

using cef_standin::CefRequestContextImpl;
using cef_standin::Engine;

// static
CefRefPtr<CefRequestContext> CefRequestContext::GetGlobalContext() {
  Engine* engine = Engine::Get();
  return engine ? engine->global_request_context() : nullptr;
}

// static
CefRefPtr<CefRequestContext> CefRequestContext::CreateContext(
    const CefRequestContextSettings& settings,
    CefRefPtr<CefRequestContextHandler> handler) {
  // Recorded before the engine is looked up, so a call that returns null for lack of an engine is
  // recorded too.
  cef_standin::RecordCall(
      "CefRequestContext::CreateContext",
      {{"settings", cef_standin::RequestContextSettingsToJson(settings)},
       {"handler", handler != nullptr}});
  Engine* engine = Engine::Get();
  if (!engine)
    return nullptr;
  // The cache path is what the engine goes by when it chooses the cookie and preference stores.
  const std::string cache_path = CefString(&settings.cache_path).ToString();
  CefRefPtr<CefRequestContext> context = new CefRequestContextImpl(
      settings, handler, false, engine->CookieStoreFor(cache_path),
      engine->PreferenceStoreFor(cache_path));
  cef_standin::NotifyInitialized(handler, context);
  return context;
}

// static
CefRefPtr<CefRequestContext> CefRequestContext::CreateContext(
    CefRefPtr<CefRequestContext> other,
    CefRefPtr<CefRequestContextHandler> handler) {
  Engine* engine = Engine::Get();
  if (!other || !engine)
    return nullptr;
  // The global context itself when nothing differs; otherwise a context on
  // the other's storage.
  if (other->IsGlobal() && !handler)
    return other;
  // Only the cache path is carried over from the other context; the remaining settings keep their
  // defaults.
  CefRequestContextSettings settings;
  CefString(&settings.cache_path) = other->GetCachePath();
  // The stores come straight from the other context and not from the engine by path, so
  // IsSharingWith holds between the two while IsSame does not.
  CefRefPtr<CefRequestContext> context = new CefRequestContextImpl(
      settings, handler, false,
      static_cast<CefRequestContextImpl*>(other.get())->cookie_store(),
      static_cast<CefRequestContextImpl*>(other.get())->preference_store());
  cef_standin::NotifyInitialized(handler, context);
  return context;
}

// static
CefRefPtr<CefPreferenceManager>
CefPreferenceManager::GetGlobalPreferenceManager() {
  return CefRequestContext::GetGlobalContext();
}

// static
CefRefPtr<CefCookieManager> CefCookieManager::GetGlobalManager(
    CefRefPtr<CefCompletionCallback> callback) {
  // Without a global context the result is null and the callback is never posted.
  CefRefPtr<CefRequestContext> context = CefRequestContext::GetGlobalContext();
  return context ? context->GetCookieManager(callback) : nullptr;
}
