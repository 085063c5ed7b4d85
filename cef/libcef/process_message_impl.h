// CefProcessMessage: a name and an argument list.
#ifndef CEF_LIBCEF_PROCESS_MESSAGE_IMPL_H_
#define CEF_LIBCEF_PROCESS_MESSAGE_IMPL_H_

#include "include/cef_process_message.h"
#include "libcef/values_impl.h"

namespace cef_standin {

class CefProcessMessageImpl : public CefProcessMessage {
 public:
  CefProcessMessageImpl(const CefString& name,
                        CefRefPtr<CefListValueImpl> arguments);

  // A received message and its arguments are read-only.
  void SetReadOnly();
  // Sending takes the arguments: the message is invalid afterwards.
  CefRefPtr<CefListValueImpl> TakeArgumentList();

  // CefProcessMessage methods:
  bool IsValid() override { return arguments_->IsValid(); }
  bool IsReadOnly() override { return arguments_->IsReadOnly(); }
  CefRefPtr<CefProcessMessage> Copy() override;
  CefString GetName() override { return name_; }
  CefRefPtr<CefListValue> GetArgumentList() override { return arguments_; }
  CefRefPtr<CefSharedMemoryRegion> GetSharedMemoryRegion() override {
    return nullptr;
  }

 private:
  const CefString name_;
  const CefRefPtr<CefListValueImpl> arguments_;

  IMPLEMENT_REFCOUNTING(CefProcessMessageImpl);
};

}  // namespace cef_standin

#endif  // CEF_LIBCEF_PROCESS_MESSAGE_IMPL_H_
