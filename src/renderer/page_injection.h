// Which frames are bridged and what each gets: the marker object, the native functions and the page scripts.
#pragma once

#include <string>

#include "include/cef_frame.h"
#include "include/cef_v8.h"
#include "renderer/js_context_delegate.h"

// The global names the renderer defines.
inline constexpr char kClientMarkerObject[] = "orvane_kmo_client";
inline constexpr char kShouldOpenPopupLocally[] = "KMO_ShouldOpenPopupLocally";
inline constexpr char kRequestPopupOpen[] = "KMO_RequestPopupOpen";
inline constexpr char kConnect[] = "KMO_Connect";
inline constexpr char kLog[] = "KMO_Log";
inline constexpr char kWarn[] = "KMO_Warn";
inline constexpr char kError[] = "KMO_Error";
inline constexpr char kOnSetCookie[] = "KMO_OnSetCookie";
inline constexpr char kOnClipboardEvent[] = "KMO_OnClipboardEvent";
inline constexpr char kOnZoomWheel[] = "KMO_OnZoomWheel";

// Whether a main frame at this address gets the bridge: "about:blank", or http, https or devtools, in any case.
bool IsBridgedMainFrameUrl(const std::string& url_utf8);

// Sets the read-only marker object on the context's global object.
void DefineClientMarkerObject(CefRefPtr<CefV8Context> context);
// The two popup functions and the popup hook (every bridged frame, sub-frames included).
void InjectPopupInterceptionJavaScript(CefRefPtr<CefFrame> frame, CefRefPtr<CefV8Context> context,
                                       CefRefPtr<JSContextDelegate> delegate);
// The main-frame functions and the cookie, clipboard, zoom-wheel and bridge scripts.
void InjectJavaScript(CefRefPtr<CefFrame> frame, CefRefPtr<CefV8Context> context,
                      CefRefPtr<JSContextDelegate> delegate);
// The script that closes a main frame that is not bridged.
void InjectCloseUnbridgedPageScript(CefRefPtr<CefFrame> frame);
