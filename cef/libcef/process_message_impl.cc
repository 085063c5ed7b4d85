/*
 * A message has no state of its own beyond its name: whether it is valid or read-only is decided
 * by its argument list.
 */
#include "libcef/process_message_impl.h"

namespace cef_standin {

CefProcessMessageImpl::CefProcessMessageImpl(
    const CefString& name, CefRefPtr<CefListValueImpl> arguments)
    : name_(name), arguments_(std::move(arguments)) {}

void CefProcessMessageImpl::SetReadOnly() {
  arguments_->SetReadOnlyDeep(true);
}

CefRefPtr<CefListValueImpl> CefProcessMessageImpl::TakeArgumentList() {
  return arguments_->Detach();
}

// Gives null once the arguments have been taken; a copy gets an argument list of its own.
CefRefPtr<CefProcessMessage> CefProcessMessageImpl::Copy() {
  if (!IsValid())
    return nullptr;
  return new CefProcessMessageImpl(name_, arguments_->CopyImpl(false));
}

}  // namespace cef_standin

// static
CefRefPtr<CefProcessMessage> CefProcessMessage::Create(const CefString& name) {
  if (name.empty())
    return nullptr;
  return new cef_standin::CefProcessMessageImpl(
      name, new cef_standin::CefListValueImpl());
}
