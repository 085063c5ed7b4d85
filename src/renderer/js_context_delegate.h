// The V8 handler behind every native function that the renderer defines in a page.
#pragma once

#include "include/cef_v8.h"

// Handles one call of a native function; answers whether it was handled (the page sees undefined otherwise).
using JsBridgeCallback = bool (*)(const CefString& name, CefRefPtr<CefV8Value> object,
                                  const CefV8ValueList& arguments, CefRefPtr<CefV8Value>& retval,
                                  CefString& exception, void* user_data);

class JSContextDelegate : public CefV8Handler {
 public:
  JSContextDelegate() = default;

  // Only accessed on the renderer thread.
  void SetCallback(JsBridgeCallback callback, void* user_data);

  // CefV8Handler methods:
  bool Execute(const CefString& name, CefRefPtr<CefV8Value> object, const CefV8ValueList& arguments,
               CefRefPtr<CefV8Value>& retval, CefString& exception) override;

 private:
  JsBridgeCallback callback_ = nullptr;
  void* user_data_ = nullptr;  // The renderer application, which owns this object.

  IMPLEMENT_REFCOUNTING(JSContextDelegate);
};
