// The scripts that the renderer runs in pages. Each is a JavaScript file under src/renderer/scripts/, compiled
// in at build time; the browser tests load the same files.
#pragma once

#include <string_view>

// Reports every cookie that page script writes through document.cookie to KMO_OnSetCookie before storing it.
std::string_view CookieHookScript();
// Hands copy, cut and paste to the remote side through KMO_OnClipboardEvent (only with the server clipboard).
std::string_view ClipboardHookScript();
// Calls KMO_OnZoomWheel 200 ms after the last Ctrl+wheel tick.
std::string_view ZoomWheelHookScript();
// Hands links, forms and window.open calls that would open a new window to KMO_RequestPopupOpen.
std::string_view PopupInterceptionScript();
// The built-in VDIWebView class, through which a page exchanges messages with the remote side.
std::string_view VdiWebViewScript();
// Closes the window of a main frame that is not bridged, unless the page defines VDIWebView itself.
std::string_view CloseUnbridgedPageScript();
