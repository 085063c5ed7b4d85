// What the browser process tells every renderer process through the browser-creation extra information.
// One set per renderer process; only touched on the renderer thread.
#pragma once

#include <regex>
#include <string>
#include <vector>

#include "include/cef_values.h"

// The extra-information keys, written by the browser control.
inline constexpr char kExtraInfoPageBridgeScript[] = "VDIWebview";
inline constexpr char kExtraInfoServerClipboardEnabled[] = "ServerClipboardEnabled";
inline constexpr char kExtraInfoLocalPopupAcl[] = "LocalPopupAcl";

// The bridge script that replaces the built-in one (UTF-8); empty for the built-in one.
extern std::string VdiWebviewOverrideScript;
extern bool ServerClipboardEnabledFlag;
extern std::vector<std::wregex> RendererPopupAcl;

// Takes the configuration from a browser's extra information; one without entries changes nothing.
void ApplyRendererConfig(CefRefPtr<CefDictionaryValue> extra_info);

// Rebuilds RendererPopupAcl from the "LocalPopupAcl" list of strings.
void LoadRendererPopupAcl(CefRefPtr<CefDictionaryValue> extra_info);

// Whether a popup address is opened inside the overlay: a pattern matches the whole URL.
bool IsLocalPopupUrl(const std::wstring& url);
