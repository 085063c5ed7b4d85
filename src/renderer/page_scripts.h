// The scripts that the renderer runs in pages. Each is a JavaScript file under src/renderer/scripts/, compiled
// in at build time; the browser tests load the same files.
#pragma once

#include <string>

namespace page_scripts {

// Reports every cookie that page script writes through document.cookie to KMO_OnSetCookie before storing it.
const std::string& CookieHookScript();
// Hands copy, cut and paste to the remote side through KMO_OnClipboardEvent (only with the server clipboard).
const std::string& ClipboardHookScript();
// Calls KMO_OnZoomWheel 200 ms after the last Ctrl+wheel tick.
const std::string& ZoomWheelHookScript();
// Hands links, forms and window.open calls that would open a new window to KMO_RequestPopupOpen.
const std::string& PopupInterceptionScript();
// The built-in VDIWebView class, through which a page exchanges messages with the remote side.
const std::string& VdiWebViewScript();
// Closes the window of a main frame that is not bridged, unless the page defines VDIWebView itself.
const std::string& CloseUnbridgedPageScript();

}  // namespace page_scripts
