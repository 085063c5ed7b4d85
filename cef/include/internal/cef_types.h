// CEF's C types: enumerations and plain structures.
#ifndef CEF_INCLUDE_INTERNAL_CEF_TYPES_H_
#define CEF_INCLUDE_INTERNAL_CEF_TYPES_H_
#pragma once

#include <limits.h>
#include <stdint.h>

#include "include/base/cef_basictypes.h"
#include "include/internal/cef_string.h"
#include "include/internal/cef_time.h"
#include "include/internal/cef_types_geometry.h"
#include "include/internal/cef_types_runtime.h"
#include "include/internal/cef_types_win.h"

// 32-bit ARGB color value, not premultiplied.
typedef uint32_t cef_color_t;

// Shifts the channel down to the low byte and masks off the rest. For 0x80FF4000 the four macros
// give A 0x80, R 0xFF, G 0x40 and B 0x00.
#define CefColorGetA(color) (((color) >> 24) & 0xFF)
#define CefColorGetR(color) (((color) >> 16) & 0xFF)
#define CefColorGetG(color) (((color) >> 8) & 0xFF)
#define CefColorGetB(color) (((color) >> 0) & 0xFF)
// Casts each channel before shifting, since 255 << 24 does not fit a signed int. Channels are not
// masked, so they must be 0 to 255: a green of 0x100 would spill into red. The channels 0xFF,
// 0x12, 0x34, 0x56 give 0xFF123456.
#define CefColorSetARGB(a, r, g, b)                                         \
  static_cast<cef_color_t>(                                                 \
      (static_cast<unsigned>(a) << 24) | (static_cast<unsigned>(r) << 16) | \
      (static_cast<unsigned>(g) << 8) | (static_cast<unsigned>(b) << 0))

#ifdef __cplusplus
extern "C" {
#endif

// Rises with severity from 1 to FATAL at 5, with 0 left for the default so that zeroed settings
// are valid. DISABLE stands apart at 99, above the real levels.
typedef enum {
  LOGSEVERITY_DEFAULT,
  LOGSEVERITY_VERBOSE,
  // Same value as VERBOSE (1), so a switch cannot have a case for both.
  LOGSEVERITY_DEBUG = LOGSEVERITY_VERBOSE,
  LOGSEVERITY_INFO,
  LOGSEVERITY_WARNING,
  LOGSEVERITY_ERROR,
  LOGSEVERITY_FATAL,
  LOGSEVERITY_DISABLE = 99
} cef_log_severity_t;

// NONE is a bit of its own because 0 already means the default set. Process id with time stamp is
// 2 | 8 = 10.
typedef enum {
  LOG_ITEMS_DEFAULT = 0,
  LOG_ITEMS_NONE = 1,
  LOG_ITEMS_FLAG_PROCESS_ID = 1 << 1,
  LOG_ITEMS_FLAG_THREAD_ID = 1 << 2,
  LOG_ITEMS_FLAG_TIME_STAMP = 1 << 3,
  LOG_ITEMS_FLAG_TICK_COUNT = 1 << 4,
} cef_log_items_t;

// Three states, not a boolean: DISABLED is 2, so a plain truth test would take it for enabled.
// Zeroed settings leave the choice to CEF.
typedef enum {
  STATE_DEFAULT = 0,
  STATE_ENABLED,
  STATE_DISABLED,
} cef_state_t;

// Initialization settings; zero or empty means CEF's default.
typedef struct _cef_settings_t {
  // Holds sizeof(cef_settings_t) and must be filled in before the structure goes to CEF; it is not
  // an option.
  size_t size;
  int no_sandbox;
  cef_string_t browser_subprocess_path;
  cef_string_t framework_dir_path;
  cef_string_t main_bundle_path;
  // When set, CEF runs its UI thread itself, so TID_UI is not the application's main thread and
  // the application does not pump CEF's message loop.
  int multi_threaded_message_loop;
  int external_message_pump;
  int windowless_rendering_enabled;
  int command_line_args_disabled;
  cef_string_t cache_path;
  // Parent directory for cache data: a non-empty cache_path, here or in a request context, must
  // equal it or lie below it.
  cef_string_t root_cache_path;
  int persist_session_cookies;
  cef_string_t user_agent;
  cef_string_t user_agent_product;
  cef_string_t locale;
  cef_string_t log_file;
  cef_log_severity_t log_severity;
  cef_log_items_t log_items;
  cef_string_t javascript_flags;
  cef_string_t resources_dir_path;
  cef_string_t locales_dir_path;
  int remote_debugging_port;
  int uncaught_exception_stack_size;
  // The alpha byte matters: 0xFFFFFFFF is opaque white, while 0x00FFFFFF has alpha 0 and is not an
  // opaque color.
  cef_color_t background_color;
  cef_string_t accept_language_list;
  // Comma-separated scheme names, added to the built-in ones unless
  // cookieable_schemes_exclude_defaults is set.
  cef_string_t cookieable_schemes_list;
  int cookieable_schemes_exclude_defaults;
  cef_string_t chrome_policy_id;
  int chrome_app_icon_id;
  int disable_signal_handlers;
  int use_views_default_popup;
} cef_settings_t;

// Carries the subset of cef_settings_t that can differ between request contexts; the fields of the
// same name have the same meaning there.
typedef struct _cef_request_context_settings_t {
  size_t size;
  cef_string_t cache_path;
  int persist_session_cookies;
  cef_string_t accept_language_list;
  cef_string_t cookieable_schemes_list;
  int cookieable_schemes_exclude_defaults;
} cef_request_context_settings_t;

// Per-browser preferences. A zeroed structure with size filled in is a valid start: states read as
// STATE_DEFAULT, font names as empty and sizes as 0, which leaves each to CEF.
typedef struct _cef_browser_settings_t {
  size_t size;
  // Applies to windowless browsers, where CEF paints into a buffer; it limits frames per second.
  int windowless_frame_rate;
  cef_string_t standard_font_family;
  cef_string_t fixed_font_family;
  cef_string_t serif_font_family;
  cef_string_t sans_serif_font_family;
  cef_string_t cursive_font_family;
  cef_string_t fantasy_font_family;
  int default_font_size;
  int default_fixed_font_size;
  int minimum_font_size;
  int minimum_logical_font_size;
  cef_string_t default_encoding;
  cef_state_t remote_fonts;
  cef_state_t javascript;
  cef_state_t javascript_close_windows;
  cef_state_t javascript_access_clipboard;
  cef_state_t javascript_dom_paste;
  cef_state_t image_loading;
  cef_state_t image_shrink_standalone_to_fit;
  cef_state_t text_area_resize;
  cef_state_t tab_to_links;
  cef_state_t local_storage;
  cef_state_t databases_deprecated;
  cef_state_t webgl;
  cef_color_t background_color;
  cef_state_t chrome_status_bubble;
  cef_state_t chrome_zoom_bubble;
} cef_browser_settings_t;

// CONTINUE_ASYNC postpones the decision: the handler must keep the callback it was given and
// resolve it later, or the request stays pending.
typedef enum {
  RV_CANCEL = 0,
  RV_CONTINUE,
  RV_CONTINUE_ASYNC,
} cef_return_value_t;

// The string fields may own their text, so a plain byte copy would leave two structures
// responsible for one buffer. Each must be set and cleared through the cef_string functions.
typedef struct _cef_urlparts_t {
  size_t size;
  cef_string_t spec;
  cef_string_t scheme;
  cef_string_t username;
  cef_string_t password;
  cef_string_t host;
  cef_string_t port;
  // Scheme, host and port with a trailing slash; empty for non-standard URLs.
  cef_string_t origin;
  cef_string_t path;
  cef_string_t query;
  cef_string_t fragment;
} cef_urlparts_t;

// MEDIUM is 0, so a zeroed cookie gets the middle priority; LOW is negative, so the value must be
// kept in a signed type.
typedef enum {
  CEF_COOKIE_PRIORITY_LOW = -1,
  CEF_COOKIE_PRIORITY_MEDIUM = 0,
  CEF_COOKIE_PRIORITY_HIGH = 1,
} cef_cookie_priority_t;

// UNSPECIFIED means the cookie carried no SameSite attribute, which differs from NO_RESTRICTION,
// the explicit SameSite=None.
typedef enum {
  CEF_COOKIE_SAME_SITE_UNSPECIFIED,
  CEF_COOKIE_SAME_SITE_NO_RESTRICTION,
  CEF_COOKIE_SAME_SITE_LAX_MODE,
  CEF_COOKIE_SAME_SITE_STRICT_MODE,
  CEF_COOKIE_SAME_SITE_NUM_VALUES,
} cef_cookie_same_site_t;

typedef struct _cef_cookie_t {
  size_t size;
  cef_string_t name;
  cef_string_t value;
  cef_string_t domain;
  cef_string_t path;
  int secure;
  int httponly;
  cef_basetime_t creation;
  cef_basetime_t last_access;
  // Decides whether expires counts. At 0 the cookie is a session cookie, and the time in expires
  // has no meaning.
  int has_expires;
  // Counts microseconds from 1601, so a Unix time cannot be stored as it is: the Unix epoch itself
  // is 11644473600 seconds later, or 11644473600000000 here.
  cef_basetime_t expires;
  cef_cookie_same_site_t same_site;
  cef_cookie_priority_t priority;
} cef_cookie_t;

typedef enum {
  TS_ABNORMAL_TERMINATION,
  TS_PROCESS_WAS_KILLED,
  TS_PROCESS_CRASHED,
  TS_PROCESS_OOM,
  TS_LAUNCH_FAILED,
  TS_INTEGRITY_FAILURE,
  TS_NUM_VALUES,
} cef_termination_status_t;

// Built from a shared list: each NET_ERROR entry in the included header becomes one enumerator.
// NET_ERROR(FAILED, -2) expands to "ERR_FAILED = -2,". Error codes are negative, with 0 for
// success.
typedef enum {
  ERR_NONE = 0,
// Must be defined before the include and undefined after it, so that the list can be expanded
// elsewhere with another definition.
#define NET_ERROR(label, value) ERR_##label = value,
#include "include/base/internal/cef_net_error_list.h"
#undef NET_ERROR
} cef_errorcode_t;

// Bit flags, several of which can be set at once. Bits 3, 9, 12 and 18 have no name here, so the
// values must not be renumbered to close the gaps.
typedef enum {
  CERT_STATUS_NONE = 0,
  CERT_STATUS_COMMON_NAME_INVALID = 1 << 0,
  CERT_STATUS_DATE_INVALID = 1 << 1,
  CERT_STATUS_AUTHORITY_INVALID = 1 << 2,
  CERT_STATUS_NO_REVOCATION_MECHANISM = 1 << 4,
  CERT_STATUS_UNABLE_TO_CHECK_REVOCATION = 1 << 5,
  CERT_STATUS_REVOKED = 1 << 6,
  CERT_STATUS_INVALID = 1 << 7,
  CERT_STATUS_WEAK_SIGNATURE_ALGORITHM = 1 << 8,
  CERT_STATUS_NON_UNIQUE_NAME = 1 << 10,
  CERT_STATUS_WEAK_KEY = 1 << 11,
  CERT_STATUS_PINNED_KEY_MISSING = 1 << 13,
  CERT_STATUS_NAME_CONSTRAINT_VIOLATION = 1 << 14,
  CERT_STATUS_VALIDITY_TOO_LONG = 1 << 15,
  // Describes the certificate and is not an error, as is the revocation-checking bit below; a
  // nonzero status therefore does not by itself mean a bad certificate.
  CERT_STATUS_IS_EV = 1 << 16,
  CERT_STATUS_REV_CHECKING_ENABLED = 1 << 17,
  CERT_STATUS_SHA1_SIGNATURE_PRESENT = 1 << 19,
  CERT_STATUS_CT_COMPLIANCE_FAILED = 1 << 20,
} cef_cert_status_t;

// Values follow from position, 0 to 11, with NUM_VALUES at 12. An entry inserted in the middle
// would shift the later ones and break agreement with libcef.
typedef enum {
  CEF_WOD_UNKNOWN,
  CEF_WOD_CURRENT_TAB,
  CEF_WOD_SINGLETON_TAB,
  CEF_WOD_NEW_FOREGROUND_TAB,
  CEF_WOD_NEW_BACKGROUND_TAB,
  CEF_WOD_NEW_POPUP,
  CEF_WOD_NEW_WINDOW,
  CEF_WOD_SAVE_TO_DISK,
  CEF_WOD_OFF_THE_RECORD,
  CEF_WOD_IGNORE_ACTION,
  CEF_WOD_SWITCH_TO_TAB,
  CEF_WOD_NEW_PICTURE_IN_PICTURE,
  CEF_WOD_NUM_VALUES,
} cef_window_open_disposition_t;

// Each flag takes a right away: with NONE a property can be written, enumerated and deleted.
// READONLY with DONTDELETE is 1 | 4 = 5.
typedef enum {
  V8_PROPERTY_ATTRIBUTE_NONE = 0,
  V8_PROPERTY_ATTRIBUTE_READONLY = 1 << 0,
  V8_PROPERTY_ATTRIBUTE_DONTENUM = 1 << 1,
  V8_PROPERTY_ATTRIBUTE_DONTDELETE = 1 << 2
} cef_v8_propertyattribute_t;

typedef enum {
  PDE_TYPE_EMPTY = 0,
  PDE_TYPE_BYTES,
  PDE_TYPE_FILE,
  PDE_TYPE_NUM_VALUES,
} cef_postdataelement_type_t;

typedef enum {
  RT_MAIN_FRAME = 0,
  RT_SUB_FRAME,
  RT_STYLESHEET,
  RT_SCRIPT,
  RT_IMAGE,
  RT_FONT_RESOURCE,
  RT_SUB_RESOURCE,
  RT_OBJECT,
  RT_MEDIA,
  RT_WORKER,
  RT_SHARED_WORKER,
  RT_PREFETCH,
  RT_FAVICON,
  RT_XHR,
  RT_PING,
  RT_SERVICE_WORKER,
  RT_CSP_REPORT,
  RT_PLUGIN_RESOURCE,
  // The explicit 19 skips 18, which has no name here. SUB_FRAME follows at 20 and NUM_VALUES at
  // 21, so NUM_VALUES is an upper bound and not the count of names.
  RT_NAVIGATION_PRELOAD_MAIN_FRAME = 19,
  RT_NAVIGATION_PRELOAD_SUB_FRAME,
  RT_NUM_VALUES,
} cef_resource_type_t;

// One source value and any number of qualifier flags.
typedef enum {
  TT_LINK,
  TT_EXPLICIT,
  TT_AUTO_BOOKMARK,
  TT_AUTO_SUBFRAME,
  TT_MANUAL_SUBFRAME,
  TT_GENERATED,
  TT_AUTO_TOPLEVEL,
  TT_FORM_SUBMIT,
  TT_RELOAD,
  TT_KEYWORD,
  TT_KEYWORD_GENERATED,
  TT_NUM_VALUES,
  // Sources are numbers, not bits, so mask first and then compare. For 0x01000008, the value &
  // 0xFF is 8 (TT_RELOAD), and the qualifier mask leaves 0x01000000 (TT_FORWARD_BACK_FLAG).
  // TT_LINK is 0 and cannot be found with a bit test.
  TT_SOURCE_MASK = 0xFF,
  TT_BLOCKED_FLAG = 0x00800000,
  TT_FORWARD_BACK_FLAG = 0x01000000,
  TT_DIRECT_LOAD_FLAG = 0x02000000,
  TT_HOME_PAGE_FLAG = 0x04000000,
  TT_FROM_API_FLAG = 0x08000000,
  // Start and end mark the first and last step of a redirect chain; a navigation without redirects
  // carries both, 0x30000000.
  TT_CHAIN_START_FLAG = 0x10000000,
  TT_CHAIN_END_FLAG = 0x20000000,
  TT_CLIENT_REDIRECT_FLAG = 0x40000000,
  // Occupies bit 31, which may read as negative where the enum is signed. Test it with & and != 0,
  // not with > 0.
  TT_SERVER_REDIRECT_FLAG = 0x80000000,
  // Both redirect flags together, 0x40000000 | 0x80000000, so one test finds either kind.
  TT_IS_REDIRECT_MASK = 0xC0000000,
  TT_QUALIFIER_MASK = 0xFFFFFF00,
} cef_transition_type_t;

// Flags to be combined with |: skipping the cache while allowing stored credentials is 1 | 8 = 9.
typedef enum {
  UR_FLAG_NONE = 0,
  UR_FLAG_SKIP_CACHE = 1 << 0,
  UR_FLAG_ONLY_FROM_CACHE = 1 << 1,
  UR_FLAG_DISABLE_CACHE = 1 << 2,
  UR_FLAG_ALLOW_STORED_CREDENTIALS = 1 << 3,
  UR_FLAG_REPORT_UPLOAD_PROGRESS = 1 << 4,
  UR_FLAG_NO_DOWNLOAD_DATA = 1 << 5,
  UR_FLAG_NO_RETRY_ON_5XX = 1 << 6,
  UR_FLAG_STOP_ON_REDIRECT = 1 << 7,
} cef_urlrequest_flags_t;

// UNKNOWN and IO_PENDING are not final results; success, cancellation and failure are.
typedef enum {
  UR_UNKNOWN,
  UR_SUCCESS,
  UR_IO_PENDING,
  UR_CANCELED,
  UR_FAILED,
  UR_NUM_VALUES,
} cef_urlrequest_status_t;

// Positions, not percentages: SCALE_FACTOR_100P is 1 and SCALE_FACTOR_200P is 7, so the scale
// cannot be computed from the value.
typedef enum {
  SCALE_FACTOR_NONE,
  SCALE_FACTOR_100P,
  SCALE_FACTOR_125P,
  SCALE_FACTOR_133P,
  SCALE_FACTOR_140P,
  SCALE_FACTOR_150P,
  SCALE_FACTOR_180P,
  SCALE_FACTOR_200P,
  SCALE_FACTOR_250P,
  SCALE_FACTOR_300P,
  SCALE_FACTOR_NUM_VALUES,
} cef_scale_factor_t;

typedef struct _cef_draggable_region_t {
  cef_rect_t bounds;
  // Zero is meaningful: such a rectangle is cut out of the draggable area, for example a button
  // within a title bar.
  int draggable;
} cef_draggable_region_t;

// Names the kind of process a message goes to or comes from; it is not an operating system process
// id.
typedef enum {
  PID_BROWSER,
  PID_RENDERER,
} cef_process_id_t;

typedef enum {
  // Browser process threads.
  TID_UI,
  // The three file threads differ in urgency. Slow work posted to the user-blocking one holds up
  // tasks the user is waiting for.
  TID_FILE_BACKGROUND,
  TID_FILE_USER_VISIBLE,
  TID_FILE_USER_BLOCKING,
  TID_PROCESS_LAUNCHER,
  TID_IO,
  // Render process thread.
  TID_RENDERER,
  TID_NUM_VALUES,
} cef_thread_id_t;

// INVALID and NULL differ: NULL is a real value that can be stored, INVALID means there is no
// usable value. INT and DOUBLE are separate types as well, so check the type before reading a
// number.
typedef enum {
  VTYPE_INVALID,
  VTYPE_NULL,
  VTYPE_BOOL,
  VTYPE_INT,
  VTYPE_DOUBLE,
  VTYPE_STRING,
  VTYPE_BINARY,
  VTYPE_DICTIONARY,
  VTYPE_LIST,
  VTYPE_NUM_VALUES,
} cef_value_type_t;

typedef enum {
  JSDIALOGTYPE_ALERT,
  JSDIALOGTYPE_CONFIRM,
  JSDIALOGTYPE_PROMPT,
  JSDIALOGTYPE_NUM_VALUES,
} cef_jsdialog_type_t;

// Fixed command ids shared with CEF's built-in menu handling. An application's own commands belong
// in the range from USER_FIRST to USER_LAST, 26500 to 28500 inclusive, clear of the built-in ids.
typedef enum {
  MENU_ID_BACK = 100,
  MENU_ID_FORWARD = 101,
  MENU_ID_RELOAD = 102,
  MENU_ID_RELOAD_NOCACHE = 103,
  MENU_ID_STOPLOAD = 104,
  MENU_ID_UNDO = 110,
  MENU_ID_REDO = 111,
  MENU_ID_CUT = 112,
  MENU_ID_COPY = 113,
  MENU_ID_PASTE = 114,
  MENU_ID_PASTE_MATCH_STYLE = 115,
  MENU_ID_DELETE = 116,
  MENU_ID_SELECT_ALL = 117,
  MENU_ID_FIND = 130,
  MENU_ID_PRINT = 131,
  MENU_ID_VIEW_SOURCE = 132,
  // The suggestion's index is the id minus this value: 202 is index 2. LAST repeats the id of
  // SUGGESTION_4, so there are at most five, and a range test should use the two ends.
  MENU_ID_SPELLCHECK_SUGGESTION_0 = 200,
  MENU_ID_SPELLCHECK_SUGGESTION_1 = 201,
  MENU_ID_SPELLCHECK_SUGGESTION_2 = 202,
  MENU_ID_SPELLCHECK_SUGGESTION_3 = 203,
  MENU_ID_SPELLCHECK_SUGGESTION_4 = 204,
  MENU_ID_SPELLCHECK_SUGGESTION_LAST = 204,
  MENU_ID_NO_SPELLING_SUGGESTIONS = 205,
  MENU_ID_ADD_TO_DICTIONARY = 206,
  MENU_ID_CUSTOM_FIRST = 220,
  MENU_ID_CUSTOM_LAST = 250,
  MENU_ID_USER_FIRST = 26500,
  MENU_ID_USER_LAST = 28500,
} cef_menu_id_t;

// Keyboard state, mouse buttons and event details share one bit set. Control with Shift is 4 | 2 =
// 6; test single bits with &, since lock keys may be set alongside.
typedef enum {
  EVENTFLAG_NONE = 0,
  EVENTFLAG_CAPS_LOCK_ON = 1 << 0,
  EVENTFLAG_SHIFT_DOWN = 1 << 1,
  EVENTFLAG_CONTROL_DOWN = 1 << 2,
  EVENTFLAG_ALT_DOWN = 1 << 3,
  EVENTFLAG_LEFT_MOUSE_BUTTON = 1 << 4,
  EVENTFLAG_MIDDLE_MOUSE_BUTTON = 1 << 5,
  EVENTFLAG_RIGHT_MOUSE_BUTTON = 1 << 6,
  EVENTFLAG_COMMAND_DOWN = 1 << 7,
  EVENTFLAG_NUM_LOCK_ON = 1 << 8,
  EVENTFLAG_IS_KEY_PAD = 1 << 9,
  EVENTFLAG_IS_LEFT = 1 << 10,
  EVENTFLAG_IS_RIGHT = 1 << 11,
  EVENTFLAG_ALTGR_DOWN = 1 << 12,
  EVENTFLAG_IS_REPEAT = 1 << 13,
  EVENTFLAG_PRECISION_SCROLLING_DELTA = 1 << 14,
  EVENTFLAG_SCROLL_BY_PAGE = 1 << 15,
} cef_event_flags_t;

typedef enum {
  MENUITEMTYPE_NONE,
  MENUITEMTYPE_COMMAND,
  MENUITEMTYPE_CHECK,
  MENUITEMTYPE_RADIO,
  MENUITEMTYPE_SEPARATOR,
  MENUITEMTYPE_SUBMENU,
} cef_menu_item_type_t;

// More than one bit can apply to a click: an image inside a link gives LINK | MEDIA, 4 | 8 = 12.
// Code that tests for equality with one flag misses such cases.
typedef enum {
  CM_TYPEFLAG_NONE = 0,
  CM_TYPEFLAG_PAGE = 1 << 0,
  CM_TYPEFLAG_FRAME = 1 << 1,
  CM_TYPEFLAG_LINK = 1 << 2,
  CM_TYPEFLAG_MEDIA = 1 << 3,
  CM_TYPEFLAG_SELECTION = 1 << 4,
  CM_TYPEFLAG_EDITABLE = 1 << 5,
} cef_context_menu_type_flags_t;

typedef enum {
  CM_MEDIATYPE_NONE,
  CM_MEDIATYPE_IMAGE,
  CM_MEDIATYPE_VIDEO,
  CM_MEDIATYPE_AUDIO,
  CM_MEDIATYPE_CANVAS,
  CM_MEDIATYPE_FILE,
  CM_MEDIATYPE_PLUGIN,
  CM_MEDIATYPE_NUM_VALUES,
} cef_context_menu_media_type_t;

// The CAN_ flags tell what the element allows, the others its current state. LOOP (8) means it is
// looping now, CAN_LOOP (4096) that looping can be switched.
typedef enum {
  CM_MEDIAFLAG_NONE = 0,
  CM_MEDIAFLAG_IN_ERROR = 1 << 0,
  CM_MEDIAFLAG_PAUSED = 1 << 1,
  CM_MEDIAFLAG_MUTED = 1 << 2,
  CM_MEDIAFLAG_LOOP = 1 << 3,
  CM_MEDIAFLAG_CAN_SAVE = 1 << 4,
  CM_MEDIAFLAG_HAS_AUDIO = 1 << 5,
  CM_MEDIAFLAG_CAN_TOGGLE_CONTROLS = 1 << 6,
  CM_MEDIAFLAG_CONTROLS = 1 << 7,
  CM_MEDIAFLAG_CAN_PRINT = 1 << 8,
  CM_MEDIAFLAG_CAN_ROTATE = 1 << 9,
  CM_MEDIAFLAG_CAN_PICTURE_IN_PICTURE = 1 << 10,
  CM_MEDIAFLAG_PICTURE_IN_PICTURE = 1 << 11,
  CM_MEDIAFLAG_CAN_LOOP = 1 << 12,
} cef_context_menu_media_state_flags_t;

typedef enum {
  CM_EDITFLAG_NONE = 0,
  CM_EDITFLAG_CAN_UNDO = 1 << 0,
  CM_EDITFLAG_CAN_REDO = 1 << 1,
  CM_EDITFLAG_CAN_CUT = 1 << 2,
  CM_EDITFLAG_CAN_COPY = 1 << 3,
  CM_EDITFLAG_CAN_PASTE = 1 << 4,
  CM_EDITFLAG_CAN_DELETE = 1 << 5,
  CM_EDITFLAG_CAN_SELECT_ALL = 1 << 6,
  CM_EDITFLAG_CAN_TRANSLATE = 1 << 7,
  CM_EDITFLAG_CAN_EDIT_RICHLY = 1 << 8,
} cef_context_menu_edit_state_flags_t;

// A typed letter takes more than one event: RAWKEYDOWN for the key, CHAR for the text it produces,
// then KEYUP. Without CHAR no text is entered.
typedef enum {
  KEYEVENT_RAWKEYDOWN = 0,
  KEYEVENT_KEYDOWN,
  KEYEVENT_KEYUP,
  KEYEVENT_CHAR
} cef_key_event_type_t;

typedef struct _cef_key_event_t {
  size_t size;
  cef_key_event_type_t type;
  uint32_t modifiers;  // cef_event_flags_t bits
  // Virtual-key code, which names the key and not the character: 0x41 for the A key with or
  // without Shift.
  int windows_key_code;
  int native_key_code;
  int is_system_key;
  // One UTF-16 code unit; a character above U+FFFF needs a surrogate pair and does not fit in one
  // event.
  char16_t character;
  char16_t unmodified_character;
  int focus_on_editable_field;
} cef_key_event_t;

typedef enum {
  FOCUS_SOURCE_NAVIGATION,
  FOCUS_SOURCE_SYSTEM,
  FOCUS_SOURCE_NUM_VALUES,
} cef_focus_source_t;

typedef struct _cef_popup_features_t {
  size_t size;
  int x;
  // Tells whether x was given at all. With xSet at 0 the x value must be ignored, which keeps a
  // requested position of 0 apart from none; the other Set fields work the same way for theirs.
  int xSet;
  int y;
  int ySet;
  int width;
  int widthSet;
  int height;
  int heightSet;
  int isPopup;
} cef_popup_features_t;

typedef enum {
  FILE_DIALOG_OPEN,
  FILE_DIALOG_OPEN_MULTIPLE,
  FILE_DIALOG_OPEN_FOLDER,
  FILE_DIALOG_SAVE,
  FILE_DIALOG_NUM_VALUES,
} cef_file_dialog_mode_t;

// POINTER is the plain arrow and HAND the link cursor. NONE hides the cursor, while CUSTOM means
// the image comes in a cef_cursor_info_t.
typedef enum {
  CT_POINTER,
  CT_CROSS,
  CT_HAND,
  CT_IBEAM,
  CT_WAIT,
  CT_HELP,
  CT_EASTRESIZE,
  CT_NORTHRESIZE,
  CT_NORTHEASTRESIZE,
  CT_NORTHWESTRESIZE,
  CT_SOUTHRESIZE,
  CT_SOUTHEASTRESIZE,
  CT_SOUTHWESTRESIZE,
  CT_WESTRESIZE,
  CT_NORTHSOUTHRESIZE,
  CT_EASTWESTRESIZE,
  CT_NORTHEASTSOUTHWESTRESIZE,
  CT_NORTHWESTSOUTHEASTRESIZE,
  CT_COLUMNRESIZE,
  CT_ROWRESIZE,
  CT_MIDDLEPANNING,
  CT_EASTPANNING,
  CT_NORTHPANNING,
  CT_NORTHEASTPANNING,
  CT_NORTHWESTPANNING,
  CT_SOUTHPANNING,
  CT_SOUTHEASTPANNING,
  CT_SOUTHWESTPANNING,
  CT_WESTPANNING,
  CT_MOVE,
  CT_VERTICALTEXT,
  CT_CELL,
  CT_CONTEXTMENU,
  CT_ALIAS,
  CT_PROGRESS,
  CT_NODROP,
  CT_COPY,
  CT_NONE,
  CT_NOTALLOWED,
  CT_ZOOMIN,
  CT_ZOOMOUT,
  CT_GRAB,
  CT_GRABBING,
  CT_MIDDLE_PANNING_VERTICAL,
  CT_MIDDLE_PANNING_HORIZONTAL,
  CT_CUSTOM,
  CT_DND_NONE,
  CT_DND_MOVE,
  CT_DND_COPY,
  CT_DND_LINK,
  CT_NUM_VALUES,
} cef_cursor_type_t;

typedef struct _cef_cursor_info_t {
  cef_point_t hotspot;
  float image_scale_factor;
  // Pixel data of size.width * size.height * 4 bytes, so a 32 by 32 cursor takes 4096. It belongs
  // to CEF; copy it to keep it beyond the callback.
  void* buffer;
  cef_size_t size;
} cef_cursor_info_t;

// Flags that widen what is decoded. Decoding path separators can change a path's structure, as %2F
// becomes a slash, and replacing plus signs suits query text but not paths.
typedef enum {
  UU_NONE = 0,
  UU_NORMAL = 1 << 0,
  UU_SPACES = 1 << 1,
  UU_PATH_SEPARATORS = 1 << 2,
  UU_URL_SPECIAL_CHARS_EXCEPT_PATH_SEPARATORS = 1 << 3,
  UU_REPLACE_PLUS_WITH_SPACE = 1 << 4,
} cef_uri_unescape_rule_t;

typedef enum {
  JSON_PARSER_RFC = 0,
  JSON_PARSER_ALLOW_TRAILING_COMMAS = 1 << 0,
} cef_json_parser_options_t;

typedef enum {
  JSON_WRITER_DEFAULT = 0,
  JSON_WRITER_OMIT_BINARY_VALUES = 1 << 0,
  // By default a whole-valued double is written as 1.0 so that it reads back as a double; with
  // this flag it becomes 1 and reads back as an integer.
  JSON_WRITER_OMIT_DOUBLE_TYPE_PRESERVATION = 1 << 1,
  JSON_WRITER_PRETTY_PRINT = 1 << 2,
} cef_json_writer_options_t;

typedef enum {
  REFERRER_POLICY_CLEAR_REFERRER_ON_TRANSITION_FROM_SECURE_TO_INSECURE,
  // Alias of the first entry, both 0. The count goes on at 1 after it, so NUM_VALUES is 8 although
  // nine policy names come before it.
  REFERRER_POLICY_DEFAULT =
      REFERRER_POLICY_CLEAR_REFERRER_ON_TRANSITION_FROM_SECURE_TO_INSECURE,
  REFERRER_POLICY_REDUCE_REFERRER_GRANULARITY_ON_TRANSITION_CROSS_ORIGIN,
  REFERRER_POLICY_ORIGIN_ONLY_ON_TRANSITION_CROSS_ORIGIN,
  REFERRER_POLICY_NEVER_CLEAR_REFERRER,
  REFERRER_POLICY_ORIGIN,
  REFERRER_POLICY_CLEAR_REFERRER_ON_TRANSITION_CROSS_ORIGIN,
  REFERRER_POLICY_ORIGIN_CLEAR_ON_TRANSITION_FROM_SECURE_TO_INSECURE,
  REFERRER_POLICY_NO_REFERRER,
  REFERRER_POLICY_NUM_VALUES,
} cef_referrer_policy_t;

// Ordered by age only up to TLS 1.3 (6). QUIC (7) is a different protocol, so a "greater or equal"
// test for a TLS version also lets it through.
typedef enum {
  SSL_CONNECTION_VERSION_UNKNOWN,
  SSL_CONNECTION_VERSION_SSL2,
  SSL_CONNECTION_VERSION_SSL3,
  SSL_CONNECTION_VERSION_TLS1,
  SSL_CONNECTION_VERSION_TLS1_1,
  SSL_CONNECTION_VERSION_TLS1_2,
  SSL_CONNECTION_VERSION_TLS1_3,
  SSL_CONNECTION_VERSION_QUIC,
  SSL_CONNECTION_VERSION_NUM_VALUES,
} cef_ssl_version_t;

// DISPLAYED covers passive content such as images loaded insecurely, RAN covers active content
// such as scripts; a page can have both, 1 | 2 = 3.
typedef enum {
  SSL_CONTENT_NORMAL_CONTENT = 0,
  SSL_CONTENT_DISPLAYED_INSECURE_CONTENT = 1 << 0,
  SSL_CONTENT_RAN_INSECURE_CONTENT = 1 << 1,
} cef_ssl_content_status_t;

// Combined with | when a custom scheme is registered, which must be done identically in every
// process. STANDARD, SECURE, CORS_ENABLED and FETCH_ENABLED together are 1 | 8 | 16 | 64 = 89.
typedef enum {
  CEF_SCHEME_OPTION_NONE = 0,
  CEF_SCHEME_OPTION_STANDARD = 1 << 0,
  CEF_SCHEME_OPTION_LOCAL = 1 << 1,
  CEF_SCHEME_OPTION_DISPLAY_ISOLATED = 1 << 2,
  CEF_SCHEME_OPTION_SECURE = 1 << 3,
  CEF_SCHEME_OPTION_CORS_ENABLED = 1 << 4,
  CEF_SCHEME_OPTION_CSP_BYPASSING = 1 << 5,
  CEF_SCHEME_OPTION_FETCH_ENABLED = 1 << 6,
} cef_scheme_options_t;

// Device flags stand for microphone and camera, desktop flags for screen capture. A page asking
// for microphone and camera sends 1 | 2 = 3.
typedef enum {
  CEF_MEDIA_PERMISSION_NONE = 0,
  CEF_MEDIA_PERMISSION_DEVICE_AUDIO_CAPTURE = 1 << 0,
  CEF_MEDIA_PERMISSION_DEVICE_VIDEO_CAPTURE = 1 << 1,
  CEF_MEDIA_PERMISSION_DESKTOP_AUDIO_CAPTURE = 1 << 2,
  CEF_MEDIA_PERMISSION_DESKTOP_VIDEO_CAPTURE = 1 << 3,
} cef_media_access_permission_types_t;

// One prompt can cover several permissions, so test the bits and do not switch on the value.
// Camera with microphone is 4 | 4096 = 4100.
typedef enum {
  CEF_PERMISSION_TYPE_NONE = 0,
  CEF_PERMISSION_TYPE_AR_SESSION = 1 << 0,
  CEF_PERMISSION_TYPE_CAMERA_PAN_TILT_ZOOM = 1 << 1,
  CEF_PERMISSION_TYPE_CAMERA_STREAM = 1 << 2,
  CEF_PERMISSION_TYPE_CAPTURED_SURFACE_CONTROL = 1 << 3,
  CEF_PERMISSION_TYPE_CLIPBOARD = 1 << 4,
  CEF_PERMISSION_TYPE_TOP_LEVEL_STORAGE_ACCESS = 1 << 5,
  CEF_PERMISSION_TYPE_DISK_QUOTA = 1 << 6,
  CEF_PERMISSION_TYPE_LOCAL_FONTS = 1 << 7,
  CEF_PERMISSION_TYPE_GEOLOCATION = 1 << 8,
  CEF_PERMISSION_TYPE_HAND_TRACKING = 1 << 9,
  CEF_PERMISSION_TYPE_IDENTITY_PROVIDER = 1 << 10,
  CEF_PERMISSION_TYPE_IDLE_DETECTION = 1 << 11,
  CEF_PERMISSION_TYPE_MIC_STREAM = 1 << 12,
  CEF_PERMISSION_TYPE_MIDI_SYSEX = 1 << 13,
  CEF_PERMISSION_TYPE_MULTIPLE_DOWNLOADS = 1 << 14,
  CEF_PERMISSION_TYPE_NOTIFICATIONS = 1 << 15,
  CEF_PERMISSION_TYPE_KEYBOARD_LOCK = 1 << 16,
  CEF_PERMISSION_TYPE_POINTER_LOCK = 1 << 17,
  CEF_PERMISSION_TYPE_PROTECTED_MEDIA_IDENTIFIER = 1 << 18,
  CEF_PERMISSION_TYPE_REGISTER_PROTOCOL_HANDLER = 1 << 19,
  CEF_PERMISSION_TYPE_STORAGE_ACCESS = 1 << 20,
  CEF_PERMISSION_TYPE_VR_SESSION = 1 << 21,
  CEF_PERMISSION_TYPE_WEB_APP_INSTALLATION = 1 << 22,
  CEF_PERMISSION_TYPE_WINDOW_MANAGEMENT = 1 << 23,
  CEF_PERMISSION_TYPE_FILE_SYSTEM_ACCESS = 1 << 24,
  CEF_PERMISSION_TYPE_LOCAL_NETWORK_ACCESS = 1 << 25,
  CEF_PERMISSION_TYPE_LOCAL_NETWORK = 1 << 26,
  CEF_PERMISSION_TYPE_LOOPBACK_NETWORK = 1 << 27,
} cef_permission_request_types_t;

// ACCEPT is 0, so a variable that is merely zeroed means consent; set the result explicitly.
typedef enum {
  CEF_PERMISSION_RESULT_ACCEPT,
  CEF_PERMISSION_RESULT_DENY,
  CEF_PERMISSION_RESULT_DISMISS,
  CEF_PERMISSION_RESULT_IGNORE,
  CEF_PERMISSION_RESULT_NUM_VALUES,
} cef_permission_request_result_t;

typedef enum {
  CEF_PREFERENCES_TYPE_GLOBAL,
  CEF_PREFERENCES_TYPE_REQUEST_CONTEXT,
  CEF_PREFERENCES_TYPE_NUM_VALUES,
} cef_preferences_type_t;

// Values are grouped with gaps: 1 to 15 for files, 20 to 24 for the network, 30 to 39 for the
// server, 40 and 41 for the user, 50 for a crash. They cannot index a dense table.
typedef enum {
  CEF_DOWNLOAD_INTERRUPT_REASON_NONE = 0,
  CEF_DOWNLOAD_INTERRUPT_REASON_FILE_FAILED = 1,
  CEF_DOWNLOAD_INTERRUPT_REASON_FILE_ACCESS_DENIED = 2,
  CEF_DOWNLOAD_INTERRUPT_REASON_FILE_NO_SPACE = 3,
  CEF_DOWNLOAD_INTERRUPT_REASON_FILE_NAME_TOO_LONG = 5,
  CEF_DOWNLOAD_INTERRUPT_REASON_FILE_TOO_LARGE = 6,
  CEF_DOWNLOAD_INTERRUPT_REASON_FILE_VIRUS_INFECTED = 7,
  CEF_DOWNLOAD_INTERRUPT_REASON_FILE_TRANSIENT_ERROR = 10,
  CEF_DOWNLOAD_INTERRUPT_REASON_FILE_BLOCKED = 11,
  CEF_DOWNLOAD_INTERRUPT_REASON_FILE_SECURITY_CHECK_FAILED = 12,
  CEF_DOWNLOAD_INTERRUPT_REASON_FILE_TOO_SHORT = 13,
  CEF_DOWNLOAD_INTERRUPT_REASON_FILE_HASH_MISMATCH = 14,
  CEF_DOWNLOAD_INTERRUPT_REASON_FILE_SAME_AS_SOURCE = 15,
  CEF_DOWNLOAD_INTERRUPT_REASON_NETWORK_FAILED = 20,
  CEF_DOWNLOAD_INTERRUPT_REASON_NETWORK_TIMEOUT = 21,
  CEF_DOWNLOAD_INTERRUPT_REASON_NETWORK_DISCONNECTED = 22,
  CEF_DOWNLOAD_INTERRUPT_REASON_NETWORK_SERVER_DOWN = 23,
  CEF_DOWNLOAD_INTERRUPT_REASON_NETWORK_INVALID_REQUEST = 24,
  CEF_DOWNLOAD_INTERRUPT_REASON_SERVER_FAILED = 30,
  CEF_DOWNLOAD_INTERRUPT_REASON_SERVER_NO_RANGE = 31,
  CEF_DOWNLOAD_INTERRUPT_REASON_SERVER_BAD_CONTENT = 33,
  CEF_DOWNLOAD_INTERRUPT_REASON_SERVER_UNAUTHORIZED = 34,
  CEF_DOWNLOAD_INTERRUPT_REASON_SERVER_CERT_PROBLEM = 35,
  CEF_DOWNLOAD_INTERRUPT_REASON_SERVER_FORBIDDEN = 36,
  CEF_DOWNLOAD_INTERRUPT_REASON_SERVER_UNREACHABLE = 37,
  CEF_DOWNLOAD_INTERRUPT_REASON_SERVER_CONTENT_LENGTH_MISMATCH = 38,
  CEF_DOWNLOAD_INTERRUPT_REASON_SERVER_CROSS_ORIGIN_REDIRECT = 39,
  CEF_DOWNLOAD_INTERRUPT_REASON_USER_CANCELED = 40,
  CEF_DOWNLOAD_INTERRUPT_REASON_USER_SHUTDOWN = 41,
  CEF_DOWNLOAD_INTERRUPT_REASON_CRASH = 50,
} cef_download_interrupt_reason_t;

// OUT is 0 and there is no neutral value, so a zeroed variable is a request to zoom out.
typedef enum {
  CEF_ZOOM_COMMAND_OUT,
  CEF_ZOOM_COMMAND_RESET,
  CEF_ZOOM_COMMAND_IN,
} cef_zoom_command_t;

#ifdef __cplusplus
}
#endif

#endif  // CEF_INCLUDE_INTERNAL_CEF_TYPES_H_
