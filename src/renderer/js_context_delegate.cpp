#include "renderer/js_context_delegate.h"

#include "foundation/guarded.h"

void JSContextDelegate::SetCallback(JsBridgeCallback callback, void* user_data) {
  callback_ = callback;
  user_data_ = user_data;
}

bool JSContextDelegate::Execute(const CefString& name, CefRefPtr<CefV8Value> object, const CefV8ValueList& arguments,
                                CefRefPtr<CefV8Value>& retval, CefString& exception) {
  // A page's call returns into V8: nothing may be thrown across it.
  return Guarded("JSContextDelegate::Execute", false, [&] {
    return callback_ && callback_(name, object, arguments, retval, exception, user_data_);
  });
}
