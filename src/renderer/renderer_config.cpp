/*
 * Holds the renderer settings of the process and answers from them whether a popup opens locally.
 * ApplyRendererConfig replaces all three settings at once, so the values of the latest browser
 * that brings any apply to the whole process. IsLocalPopupUrl then reads the patterns that
 * LoadRendererPopupAcl compiled.
 */
#include "renderer/renderer_config.h"

#include "foundation/regex_util.h"
#include "foundation/trace.h"

NUV_TRACE_FILE("renderer_config.cpp")

std::string VdiWebviewOverrideScript;
bool ServerClipboardEnabledFlag = false;
std::vector<std::wregex> RendererPopupAcl;

void ApplyRendererConfig(CefRefPtr<CefDictionaryValue> extra_info) {
  if (!extra_info || extra_info->GetSize() == 0) {
    // The values of an earlier browser of this process stay.
    TRACE_FLOW("ApplyRendererConfig", "no extra information");
    return;
  }
  // A missing key reads as an empty string or false, which selects the built-in script and no
  // clipboard hook.
  VdiWebviewOverrideScript = extra_info->GetString(kExtraInfoPageBridgeScript).ToString();
  ServerClipboardEnabledFlag = extra_info->GetBool(kExtraInfoServerClipboardEnabled);
  LoadRendererPopupAcl(extra_info);
  TRACE_FLOW("ApplyRendererConfig", static_cast<uint64_t>(VdiWebviewOverrideScript.size()),
             ServerClipboardEnabledFlag, static_cast<uint64_t>(RendererPopupAcl.size()));
}

void LoadRendererPopupAcl(CefRefPtr<CefDictionaryValue> extra_info) {
  // Cleared before the checks, so a missing or mistyped list leaves no patterns instead of the
  // previous ones, and no popup counts as local.
  RendererPopupAcl.clear();
  if (!extra_info || extra_info->GetType(kExtraInfoLocalPopupAcl) != VTYPE_LIST) return;
  CefRefPtr<CefListValue> list = extra_info->GetList(kExtraInfoLocalPopupAcl);
  if (!list) return;
  for (size_t i = 0; i < list->GetSize(); ++i) {
    if (list->GetType(i) != VTYPE_STRING) continue;
    const std::wstring pattern = list->GetString(i).ToWString();
    if (pattern.empty()) continue;
    std::string error;
    std::optional<std::wregex> compiled = CompileRegex(pattern, false, &error);
    if (!compiled) {
      // One bad pattern costs only itself; the others keep their order.
      TRACE_ERROR("LoadRendererPopupAcl", "pattern skipped", static_cast<uint64_t>(i), error);
      continue;
    }
    RendererPopupAcl.push_back(std::move(*compiled));
  }
}

bool IsLocalPopupUrl(const std::wstring& url) {
  for (const std::wregex& pattern : RendererPopupAcl) {
    std::string error;
    if (RegexFullMatch(pattern, url, &error)) return true;
    // A matching error counts as no match for this pattern, and the next ones are still tried.
    if (!error.empty()) TRACE_ERROR("IsLocalPopupUrl", error);
  }
  return false;
}
