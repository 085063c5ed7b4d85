#include "browser/nuv_browser_cef_handler_delegate.h"

#include <memory>
#include <utility>

#include "foundation/trace.h"
#include "include/base/cef_bind.h"
#include "include/base/cef_callback.h"
#include "include/wrapper/cef_closure_task.h"

NUV_TRACE_FILE("nuv_browser_cef_handler_delegate.cpp")

namespace {

using Delegate = NuvBrowserCefHandler::Delegate;

}  // namespace

struct DeleteCefHandlerDelegateOnThread::Deleter {
  void operator()(const Delegate* delegate) const { delete delegate; }
};

void DeleteCefHandlerDelegateOnThread::Destruct(const Delegate* delegate) {
  const CefThreadId thread = delegate->GetDeleteThreadId();
  if (CefCurrentlyOn(thread)) {
    delete delegate;
    return;
  }
  // The task owns the object; the count is not consulted again. Binding a counted reference instead would
  // make a task that is dropped unrun release the last reference once more and post again, without end.
  std::unique_ptr<const Delegate, Deleter> owned(delegate);
  const bool posted = CefPostTask(thread, base::BindOnce([](std::unique_ptr<const Delegate, Deleter>) {},
                                                         std::move(owned)));
  if (!posted) {
    // CEF no longer runs that thread (shutdown): the dropped task has deleted the object here.
    TRACE_ERROR("DeleteCefHandlerDelegateOnThread::Destruct", static_cast<int>(thread), "deleted on releasing thread");
  }
}

bool Delegate::OnPopupBeforeFirstNavigation(CefRefPtr<CefBrowser>, const std::wstring&) {
  return false;
}

bool Delegate::OnProcessMessageReceived(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, CefProcessId,
                                        CefRefPtr<CefProcessMessage>) {
  return false;
}

bool Delegate::OnRequestMediaAccessPermission(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, const CefString&, uint32_t,
                                              CefRefPtr<CefMediaAccessCallback>) {
  return false;
}

bool Delegate::AuthorizationHeaders(uint64_t, const std::string&, const std::vector<std::string>&) {
  return true;
}

CefThreadId Delegate::GetDeleteThreadId() const {
  return TID_UI;
}

Delegate::~Delegate() = default;
