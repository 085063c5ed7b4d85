#include "libcef/request_context_impl.h"

#include "include/cef_parser.h"
#include "include/wrapper/cef_closure_task.h"
#include "libcef/cookie_manager_impl.h"
#include "libcef/engine.h"
#include "libcef/record.h"

namespace cef_standin {
namespace {

void Complete(CefRefPtr<CefCompletionCallback> callback) {
  if (!callback)
    return;
  CefPostTask(TID_UI, base::BindOnce(
                          [](CefRefPtr<CefCompletionCallback> c) noexcept {
                            c->OnComplete();
                          },
                          callback));
}

nlohmann::json ValueToJson(CefRefPtr<CefValue> value) {
  if (!value)
    return nullptr;
  const std::string text = CefWriteJSON(value, JSON_WRITER_DEFAULT).ToString();
  return text.empty() ? nlohmann::json() : nlohmann::json::parse(text);
}

// OnRequestContextInitialized follows in a UI task.
void NotifyInitialized(CefRefPtr<CefRequestContextHandler> handler,
                       CefRefPtr<CefRequestContext> context) {
  if (!handler)
    return;
  CefPostTask(TID_UI, base::BindOnce(
                          [](CefRefPtr<CefRequestContextHandler> h,
                             CefRefPtr<CefRequestContext> c) noexcept {
                            h->OnRequestContextInitialized(c);
                          },
                          handler, context));
}

}  // namespace

CefRequestContextImpl::CefRequestContextImpl(
    const CefRequestContextSettings& settings,
    CefRefPtr<CefRequestContextHandler> handler, bool global,
    CefRefPtr<CefCookieManagerImpl> cookie_store)
    : settings_(settings),
      handler_(std::move(handler)),
      global_(global),
      cookie_store_(std::move(cookie_store)),
      preferences_(new CefDictionaryValueImpl()) {}

bool CefRequestContextImpl::HasPreference(const CefString& name) {
  std::lock_guard<std::mutex> lock(mutex_);
  return preferences_->HasKey(name);
}

CefRefPtr<CefValue> CefRequestContextImpl::GetPreference(const CefString& name) {
  std::lock_guard<std::mutex> lock(mutex_);
  CefRefPtr<CefValue> value = preferences_->GetValue(name);
  return value ? value->Copy() : nullptr;
}

CefRefPtr<CefDictionaryValue> CefRequestContextImpl::GetAllPreferences(
    bool /*include_defaults*/) {
  std::lock_guard<std::mutex> lock(mutex_);
  return preferences_->Copy(false);
}

bool CefRequestContextImpl::CanSetPreference(const CefString& name) {
  return !name.empty();
}

bool CefRequestContextImpl::SetPreference(const CefString& name,
                                          CefRefPtr<CefValue> value,
                                          CefString& error) {
  RecordCall("CefRequestContext::SetPreference",
             {{"name", name.ToString()}, {"value", ValueToJson(value)},
              {"global", global_}});
  if (!CefCurrentlyOn(TID_UI)) {
    error = "must be called on the UI thread";
    return false;
  }
  if (name.empty()) {
    error = "empty preference name";
    return false;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  if (value)
    preferences_->SetValue(name, value->Copy());  // CEF stores a copy.
  else
    preferences_->Remove(name);  // Back to the default.
  return true;
}

bool CefRequestContextImpl::IsSame(CefRefPtr<CefRequestContext> other) {
  return other.get() == this;
}

bool CefRequestContextImpl::IsSharingWith(CefRefPtr<CefRequestContext> other) {
  // Storage is shared when the browser context (here: its cookie store) is.
  auto* other_impl = static_cast<CefRequestContextImpl*>(other.get());
  return other_impl && other_impl->cookie_store_ == cookie_store_;
}

CefString CefRequestContextImpl::GetCachePath() {
  return CefString(&settings_.cache_path);
}

CefRefPtr<CefCookieManager> CefRequestContextImpl::GetCookieManager(
    CefRefPtr<CefCompletionCallback> callback) {
  Complete(callback);
  return cookie_store_;
}

void CefRequestContextImpl::ClearCertificateExceptions(
    CefRefPtr<CefCompletionCallback> callback) {
  Complete(callback);
}

void CefRequestContextImpl::ClearHttpAuthCredentials(
    CefRefPtr<CefCompletionCallback> callback) {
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
  cef_standin::RecordCall(
      "CefRequestContext::CreateContext",
      {{"settings", cef_standin::RequestContextSettingsToJson(settings)},
       {"handler", handler != nullptr}});
  Engine* engine = Engine::Get();
  if (!engine)
    return nullptr;
  CefRefPtr<CefRequestContext> context = new CefRequestContextImpl(
      settings, handler, false,
      engine->CookieStoreFor(CefString(&settings.cache_path).ToString()));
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
  CefRequestContextSettings settings;
  CefString(&settings.cache_path) = other->GetCachePath();
  CefRefPtr<CefRequestContext> context = new CefRequestContextImpl(
      settings, handler, false,
      static_cast<CefRequestContextImpl*>(other.get())->cookie_store());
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
  CefRefPtr<CefRequestContext> context = CefRequestContext::GetGlobalContext();
  return context ? context->GetCookieManager(callback) : nullptr;
}
