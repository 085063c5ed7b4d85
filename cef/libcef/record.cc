/*
 * Appends calls and their settings to a log file as lines of JSON. RecordCall looks the path up,
 * builds the line, then takes two locks in turn, one for this process's threads and one for other
 * processes, before it opens, appends to and closes the file. The ...ToJson functions turn CEF's
 * structs into objects fit to be passed as its fields, mostly through Put, which leaves out what
 * is unset. Without a path nothing is written.
 */
#include "libcef/record.h"

#include <windows.h>

#include <mutex>
#include <string>

#include "libcef/string_util.h"

namespace cef_standin {
namespace {

// Asks the environment anew on each call, so setting or clearing the variable takes effect while
// the process runs.
std::wstring RecordPath() {
  wchar_t buffer[MAX_PATH * 2];
  DWORD length = GetEnvironmentVariableW(L"CEF_STANDIN_LOG", buffer,
                                         sizeof(buffer) / sizeof(buffer[0]));
  // 0 means unset or empty. For a value that doesn't fit, the call returns the size it needs,
  // which is at least the buffer's; that too counts as no path.
  if (length == 0 || length >= sizeof(buffer) / sizeof(buffer[0]))
    return {};
  return std::wstring(buffer, length);
}

// One name for every spelling of the record file's path (a mutex name holds
// no backslash).
std::wstring RecordMutexName(const std::wstring& path) {
  std::wstring full(MAX_PATH * 2, L'\0');
  // Resolves relative parts against the current directory, so log.txt and .\log.txt come out the
  // same.
  const DWORD length = GetFullPathNameW(path.c_str(),
                                        static_cast<DWORD>(full.size()),
                                        full.data(), nullptr);
  full.resize(length > 0 && length < full.size() ? length : 0);
  // When the path can't be resolved or is too long, its given spelling is hashed instead.
  if (full.empty())
    full = path;
  // Windows file names normally ignore case: C:\Log.txt and c:\log.txt must lead to one mutex.
  CharLowerBuffW(full.data(), static_cast<DWORD>(full.size()));
  uint64_t hash = 14695981039346656037ull;  // FNV-1a
  // Mixes in a whole UTF-16 unit per step, not a byte. Processes that write to one file must
  // compute the same number, or they would wait on different mutexes.
  for (wchar_t c : full) {
    hash ^= static_cast<uint16_t>(c);
    hash *= 1099511628211ull;
  }
  return L"Local\\CefStandinRecord-" + std::to_wstring(hash);
}

// An unset string has a null str; the empty literal stands in for it, which is right only while
// the length is 0 as well.
std::string Text(const cef_string_t& s) {
  return Utf16ToUtf8(std::u16string_view(s.str ? s.str : u"", s.length));
}

// Adds the field when it is set (non-zero, non-empty).
void Put(nlohmann::json& out, const char* name, const cef_string_t& value) {
  if (value.length > 0)
    out[name] = Text(value);
}
// Takes the integer and enum fields. A 32-bit colour stays positive in a long long: 0xFFFFFFFF is
// recorded as 4294967295. A field explicitly set to 0 looks the same as one left alone.
void Put(nlohmann::json& out, const char* name, long long value) {
  if (value != 0)
    out[name] = value;
}

}  // namespace

bool RecordEnabled() {
  return !RecordPath().empty();
}

void RecordCall(const char* call, nlohmann::json fields) {
  const std::wstring path = RecordPath();
  if (path.empty())
    return;
  nlohmann::json line = nlohmann::json::object();
  line["call"] = call;
  // Runs after "call" is set, so a field of that name would replace it.
  for (auto& [key, value] : fields.items())
    line[key] = value;
  // Indent -1 keeps the object on one line, and line breaks inside strings are escaped, so the
  // final newline alone ends a record. Invalid UTF-8 is replaced where the default handler would
  // throw. The text is ready before any lock is taken, which keeps the turns short.
  const std::string text =
      line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) +
      "\n";
  // A renderer writes into its browser process's file. Under Wine an append
  // is not atomic against another process's: lines written at the same moment
  // were lost or mixed. So the writers of every process take turns through
  // one named mutex of the file. (Kept for the process's life: threads may
  // record while it ends.)
  struct Turns {
    // Held for the whole write: it guards the two fields below as well as the order of this
    // process's threads.
    std::mutex mutex;
    std::wstring path;
    HANDLE file_mutex = nullptr;
  };
  static Turns* const turns = new Turns;
  std::lock_guard<std::mutex> lock(turns->mutex);
  // The path has changed since the last record, or this is the first one. No other thread can be
  // waiting on the old handle, since the wait happens under the lock.
  if (turns->path != path) {
    if (turns->file_mutex)
      CloseHandle(turns->file_mutex);
    // Opens the mutex if another process has already created it under this name. On failure the
    // handle is null and the line is written without taking a turn.
    turns->file_mutex =
        CreateMutexW(nullptr, FALSE, RecordMutexName(path).c_str());
    turns->path = path;
  }
  // An abandoned mutex (a writer's process ended) is owned all the same.
  const bool owned = turns->file_mutex &&
                     WaitForSingleObject(turns->file_mutex, INFINITE) !=
                         WAIT_FAILED;
  // Append access puts the data at the file's end, wherever that is by now. Sharing for writing
  // lets other processes have the file open too.
  HANDLE file = CreateFileW(path.c_str(), FILE_APPEND_DATA,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    DWORD written = 0;
    WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written,
              nullptr);
    CloseHandle(file);
  }
  // Comes after the file is closed, and on the thread that waited, as Windows requires of a
  // mutex's owner.
  if (owned)
    ReleaseMutex(turns->file_mutex);
}

nlohmann::json SettingsToJson(const cef_settings_t& s) {
  nlohmann::json out = nlohmann::json::object();
  Put(out, "no_sandbox", s.no_sandbox);
  Put(out, "browser_subprocess_path", s.browser_subprocess_path);
  Put(out, "framework_dir_path", s.framework_dir_path);
  Put(out, "main_bundle_path", s.main_bundle_path);
  Put(out, "multi_threaded_message_loop", s.multi_threaded_message_loop);
  Put(out, "external_message_pump", s.external_message_pump);
  Put(out, "windowless_rendering_enabled", s.windowless_rendering_enabled);
  Put(out, "command_line_args_disabled", s.command_line_args_disabled);
  Put(out, "cache_path", s.cache_path);
  Put(out, "root_cache_path", s.root_cache_path);
  Put(out, "persist_session_cookies", s.persist_session_cookies);
  Put(out, "user_agent", s.user_agent);
  Put(out, "user_agent_product", s.user_agent_product);
  Put(out, "locale", s.locale);
  Put(out, "log_file", s.log_file);
  Put(out, "log_severity", s.log_severity);
  Put(out, "log_items", s.log_items);
  Put(out, "javascript_flags", s.javascript_flags);
  Put(out, "resources_dir_path", s.resources_dir_path);
  Put(out, "locales_dir_path", s.locales_dir_path);
  Put(out, "remote_debugging_port", s.remote_debugging_port);
  Put(out, "uncaught_exception_stack_size", s.uncaught_exception_stack_size);
  Put(out, "background_color", s.background_color);
  Put(out, "accept_language_list", s.accept_language_list);
  Put(out, "cookieable_schemes_list", s.cookieable_schemes_list);
  Put(out, "cookieable_schemes_exclude_defaults",
      s.cookieable_schemes_exclude_defaults);
  Put(out, "chrome_policy_id", s.chrome_policy_id);
  Put(out, "chrome_app_icon_id", s.chrome_app_icon_id);
  Put(out, "disable_signal_handlers", s.disable_signal_handlers);
  Put(out, "use_views_default_popup", s.use_views_default_popup);
  return out;
}

// Fields of type cef_state_t are 0 for STATE_DEFAULT, so javascript, say, appears only when the
// client chose enabled (1) or disabled (2).
nlohmann::json BrowserSettingsToJson(const cef_browser_settings_t& s) {
  nlohmann::json out = nlohmann::json::object();
  Put(out, "windowless_frame_rate", s.windowless_frame_rate);
  Put(out, "standard_font_family", s.standard_font_family);
  Put(out, "fixed_font_family", s.fixed_font_family);
  Put(out, "serif_font_family", s.serif_font_family);
  Put(out, "sans_serif_font_family", s.sans_serif_font_family);
  Put(out, "cursive_font_family", s.cursive_font_family);
  Put(out, "fantasy_font_family", s.fantasy_font_family);
  Put(out, "default_font_size", s.default_font_size);
  Put(out, "default_fixed_font_size", s.default_fixed_font_size);
  Put(out, "minimum_font_size", s.minimum_font_size);
  Put(out, "minimum_logical_font_size", s.minimum_logical_font_size);
  Put(out, "default_encoding", s.default_encoding);
  Put(out, "remote_fonts", s.remote_fonts);
  Put(out, "javascript", s.javascript);
  Put(out, "javascript_close_windows", s.javascript_close_windows);
  Put(out, "javascript_access_clipboard", s.javascript_access_clipboard);
  Put(out, "javascript_dom_paste", s.javascript_dom_paste);
  Put(out, "image_loading", s.image_loading);
  Put(out, "image_shrink_standalone_to_fit", s.image_shrink_standalone_to_fit);
  Put(out, "text_area_resize", s.text_area_resize);
  Put(out, "tab_to_links", s.tab_to_links);
  Put(out, "local_storage", s.local_storage);
  Put(out, "databases_deprecated", s.databases_deprecated);
  Put(out, "webgl", s.webgl);
  Put(out, "background_color", s.background_color);
  Put(out, "chrome_status_bubble", s.chrome_status_bubble);
  Put(out, "chrome_zoom_bubble", s.chrome_zoom_bubble);
  return out;
}

nlohmann::json RequestContextSettingsToJson(
    const cef_request_context_settings_t& s) {
  nlohmann::json out = nlohmann::json::object();
  Put(out, "cache_path", s.cache_path);
  Put(out, "persist_session_cookies", s.persist_session_cookies);
  Put(out, "accept_language_list", s.accept_language_list);
  Put(out, "cookieable_schemes_list", s.cookieable_schemes_list);
  Put(out, "cookieable_schemes_exclude_defaults",
      s.cookieable_schemes_exclude_defaults);
  return out;
}

// The styles, the bounds and the parent window are written even when they are zero; the other
// fields go through Put.
nlohmann::json WindowInfoToJson(const cef_window_info_t& w) {
  nlohmann::json out = nlohmann::json::object();
  out["ex_style"] = static_cast<unsigned long>(w.ex_style);
  Put(out, "window_name", w.window_name);
  out["style"] = static_cast<unsigned long>(w.style);
  // nlohmann reads a list of pairs with string keys as an object, not as an array.
  out["bounds"] = {{"x", w.bounds.x},
                   {"y", w.bounds.y},
                   {"width", w.bounds.width},
                   {"height", w.bounds.height}};
  // JSON has no pointers, so the window handle is stored as a number.
  out["parent_window"] =
      static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(w.parent_window));
  Put(out, "windowless_rendering_enabled", w.windowless_rendering_enabled);
  Put(out, "runtime_style", w.runtime_style);
  return out;
}

}  // namespace cef_standin
