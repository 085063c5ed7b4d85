/*
 * Prepares a frame for the bridge by defining native functions on its global object and then
 * running the page scripts. The injecting functions enter the context, define the natives, leave
 * it and only then run scripts, so the natives exist when a script looks for them. If the context
 * cannot be entered, nothing is defined and no script runs. What a main frame gets also depends on
 * the renderer configuration, which must therefore be applied beforehand.
 */
#include "renderer/page_injection.h"

#include <cctype>

#include "foundation/trace.h"
#include "renderer/page_scripts.h"
#include "renderer/renderer_config.h"

NUV_TRACE_FILE("page_injection.cpp")

namespace {

constexpr cef_v8_propertyattribute_t kFixedProperty =
    static_cast<cef_v8_propertyattribute_t>(V8_PROPERTY_ATTRIBUTE_READONLY | V8_PROPERTY_ATTRIBUTE_DONTDELETE);

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// The caller must have entered the context. Each name serves both as the global property and as
// the function's own name, by which HandleJsBridgeCall tells the calls apart.
void DefineFunctions(CefRefPtr<CefV8Context> context, CefRefPtr<JSContextDelegate> delegate,
                     std::initializer_list<const char*> names) {
  CefRefPtr<CefV8Value> global = context->GetGlobal();
  for (const char* name : names) {
    global->SetValue(name, CefV8Value::CreateFunction(name, delegate), kFixedProperty);
  }
}

void RunScript(CefRefPtr<CefFrame> frame, const std::string& script) {
  // The script runs under the frame's own address, so its errors are reported against that URL.
  frame->ExecuteJavaScript(script, frame->GetURL(), 0);
}

}  // namespace

bool IsBridgedMainFrameUrl(const std::string& url_utf8) {
  std::string lower = url_utf8;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower == "about:blank" || StartsWith(lower, "http://") || StartsWith(lower, "https://") ||
         StartsWith(lower, "devtools://");
}

void DefineClientMarkerObject(CefRefPtr<CefV8Context> context) {
  // Entered although the creation callback runs in the context already: entering nests.
  if (!context->Enter()) {
    TRACE_ERROR("DefineClientMarkerObject", "context not entered");
    return;
  }
  context->GetGlobal()->SetValue(kClientMarkerObject, CefV8Value::CreateObject(nullptr, nullptr), kFixedProperty);
  context->Exit();
}

void InjectPopupInterceptionJavaScript(CefRefPtr<CefFrame> frame, CefRefPtr<CefV8Context> context,
                                       CefRefPtr<JSContextDelegate> delegate) {
  if (!context->Enter()) {
    TRACE_ERROR("InjectPopupInterceptionJavaScript", "context not entered");
    return;
  }
  DefineFunctions(context, delegate, {kShouldOpenPopupLocally, kRequestPopupOpen});
  context->Exit();
  RunScript(frame, page_scripts::PopupInterceptionScript());
}

void InjectJavaScript(CefRefPtr<CefFrame> frame, CefRefPtr<CefV8Context> context,
                      CefRefPtr<JSContextDelegate> delegate) {
  // Refers to one of two strings that outlive this call, so the script is not copied here.
  const std::string& bridge_script =
      VdiWebviewOverrideScript.empty() ? page_scripts::VdiWebViewScript() : VdiWebviewOverrideScript;
  TRACE_KMO_EVENT("InjectJavaScript", "injecting the page bridge", !VdiWebviewOverrideScript.empty());
  if (!context->Enter()) {
    TRACE_KMO_FAILURE("InjectJavaScript", "page bridge not injected");
    TRACE_ERROR("InjectJavaScript", "context not entered");
    return;
  }
  DefineFunctions(context, delegate,
                  {kConnect, kLog, kWarn, kError, kOnSetCookie, kOnClipboardEvent, kOnZoomWheel});
  context->Exit();
  RunScript(frame, page_scripts::CookieHookScript());
  // Without the server clipboard the hook is left out, though its native function is defined all
  // the same.
  if (ServerClipboardEnabledFlag) RunScript(frame, page_scripts::ClipboardHookScript());
  RunScript(frame, page_scripts::ZoomWheelHookScript());
  RunScript(frame, bridge_script);
}

void InjectCloseUnbridgedPageScript(CefRefPtr<CefFrame> frame) {
  RunScript(frame, page_scripts::CloseUnbridgedPageScript());
}
