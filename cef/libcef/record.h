// The call record: with CEF_STANDIN_LOG naming a file, every call of interest
// is appended to it as one JSON object per line.
#ifndef CEF_LIBCEF_RECORD_H_
#define CEF_LIBCEF_RECORD_H_

#include <nlohmann/json.hpp>

#include "include/internal/cef_types_wrappers.h"
#include "include/internal/cef_win.h"

namespace cef_standin {

// Appends {"call": call, ...fields}. Safe from any thread and from several
// processes (their writes to one file take turns).
void RecordCall(const char* call, nlohmann::json fields = nlohmann::json::object());

// Whether CEF_STANDIN_LOG names a file now.
bool RecordEnabled();

// The fields that differ from zero or empty, under CEF's field names.
nlohmann::json SettingsToJson(const cef_settings_t& settings);
nlohmann::json BrowserSettingsToJson(const cef_browser_settings_t& settings);
nlohmann::json RequestContextSettingsToJson(
    const cef_request_context_settings_t& settings);
nlohmann::json WindowInfoToJson(const cef_window_info_t& info);

}  // namespace cef_standin

#endif  // CEF_LIBCEF_RECORD_H_
