// The page bridge: what the native functions do, and the texts the renderer sends to the browser process.
#pragma once

#include <cstdint>
#include <string>

#include "include/cef_v8.h"

// Renderer-to-browser and browser-to-renderer process messages.
inline constexpr char kJsonMessageToHost[] = "C2HJsonMessage";
inline constexpr char kZoomWheelMessage[] = "C2HZoomWheel";
inline constexpr char kPopupOpenRequestMessage[] = "PopupOpenRequest";
inline constexpr char kJsonMessageToPage[] = "H2CJsonMessage";

// The callback of the renderer's JSContextDelegate; |user_data| is the NuvBrowserRendererApp.
bool HandleJsBridgeCall(const CefString& name, CefRefPtr<CefV8Value> object, const CefV8ValueList& arguments,
                        CefRefPtr<CefV8Value>& retval, CefString& exception, void* user_data);

// The page message for the host: the page's JSON object text with "source" set to "page"; false when the
// value is not a string holding a JSON object.
bool BuildPageMessageJson(CefRefPtr<CefV8Value> value, std::string& json);

// The cookie report of a cookie that page script wrote in the page at |page_url|.
std::string BuildCookieReportJson(const std::string& page_url, const std::string& cookie_text);

// The clipboard report from the page's event text (throws on a text that is not a JSON object of the right
// member types); without |with_html| the "html" member is empty.
std::string BuildClipboardReportJson(const std::string& event_json, const std::string& main_frame_url,
                                     bool with_html);

// The next page connection's identifier, for tests.
int32_t PeekNextConnectionId();
