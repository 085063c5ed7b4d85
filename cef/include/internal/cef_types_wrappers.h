// C++ wrappers of CEF's C structures. A wrapper owns the strings in its
// structure: copies copy them and the destructor frees them.
#ifndef CEF_INCLUDE_INTERNAL_CEF_TYPES_WRAPPERS_H_
#define CEF_INCLUDE_INTERNAL_CEF_TYPES_WRAPPERS_H_
#pragma once

#include <cstring>

#include "include/internal/cef_string.h"
#include "include/internal/cef_time_wrappers.h"
#include "include/internal/cef_types.h"

// Turns C structures into C++ value types. CefStructBase derives from the structure and leaves the
// field work to a traits class, normally StructTraits, whose template arguments name the string
// fields. Construction zeroes the structure, assignment goes through Set, and destruction clears
// the listed strings. A string field left out of its list would be copied as a bare pointer, so
// two wrappers would share one text and neither would free it. The small geometry classes have no
// strings to manage and derive from their structures directly.
template <class traits>
class CefStructBase : public traits::struct_type {
 public:
  typedef typename traits::struct_type struct_type;

  CefStructBase() { Init(); }
  virtual ~CefStructBase() { traits::clear(this); }

  CefStructBase(const CefStructBase& r) {
    // Zeroing has to come first, because the assignment clears the target's old strings and would
    // otherwise pass indeterminate pointers to cef_string_clear.
    Init();
    *this = r;
  }
  CefStructBase(const struct_type& r) {
    Init();
    *this = r;
  }

  void Reset() {
    // Strings are released before Init zeroes the structure; in the opposite order their pointers
    // would be lost and the text leaked.
    traits::clear(this);
    Init();
  }

  // Takes the values of |source|; strings are copied when |copy|, else the
  // structure refers to |source|'s text.
  void Set(const struct_type& source, bool copy) {
    // With |copy| false, the source's text must stay alive for as long as this structure refers to
    // it.
    traits::set(&source, this, copy);
  }

  // Needed although the overload below exists: an implicit copy assignment would duplicate the
  // string pointers bit for bit, and both destructors would then free the same text.
  CefStructBase& operator=(const CefStructBase& s) {
    return operator=(static_cast<const struct_type&>(s));
  }
  CefStructBase& operator=(const struct_type& s) {
    Set(s, true);
    return *this;
  }

 private:
  void Init() {
    // The cast limits the fill to the C structure. The virtual destructor gives this object a
    // vtable pointer as well, which a fill starting at |this| could overwrite.
    std::memset(static_cast<struct_type*>(this), 0, sizeof(struct_type));
    traits::init(this);
  }
};

namespace cef_internal {

// Traits of a structure whose string fields are listed; every other field is
// copied bit for bit.
template <typename S, auto... StringFields>
struct StructTraits {
  typedef S struct_type;

  static inline void init(S* s) {
    // Decided at compile time: a structure with a size member gets its own sizeof there, while one
    // without, such as cef_main_args_t, is left untouched.
    if constexpr (requires { s->size; })
      s->size = sizeof(S);
  }
  // Expands to one cef_string_clear per listed field, and to nothing when the list is empty, as
  // for CefKeyEvent.
  static inline void clear(S* s) { (cef_string_clear(&(s->*StringFields)), ...); }
  static inline void set(const S* src, S* target, bool copy) {
    // Self-assignment must stop here, since the clear below would free the very text that is about
    // to be copied.
    if (src == target)
      return;
    // Frees the target's old strings while their pointers are still there; the byte copy
    // overwrites them.
    clear(target);
    // After this copy the string fields of both structures point at the same text. Each listed
    // field is therefore zeroed before cef_string_set fills it, so that call cannot take the
    // source's buffer for an old value of the target and release it.
    std::memcpy(static_cast<void*>(target), src, sizeof(S));
    ((std::memset(&(target->*StringFields), 0, sizeof(cef_string_t)),
      cef_string_set((src->*StringFields).str, (src->*StringFields).length,
                     &(target->*StringFields), copy)),
     ...);
    // The byte copy also brought over the source's size value; this puts back the size of the
    // structure as compiled here.
    init(target);
  }
};

}  // namespace cef_internal

class CefPoint : public cef_point_t {
 public:
  CefPoint() : cef_point_t{} {}
  CefPoint(const cef_point_t& r) : cef_point_t(r) {}
  CefPoint(int x, int y) : cef_point_t{x, y} {}
  bool IsEmpty() const { return x <= 0 && y <= 0; }
  void Set(int x_val, int y_val) { x = x_val, y = y_val; }
};
inline bool operator==(const CefPoint& a, const CefPoint& b) {
  return a.x == b.x && a.y == b.y;
}

class CefRect : public cef_rect_t {
 public:
  CefRect() : cef_rect_t{} {}
  // Not explicit, so a cef_rect_t can be passed wherever a CefRect is expected, including to the
  // comparison operators below.
  CefRect(const cef_rect_t& r) : cef_rect_t(r) {}
  CefRect(int x, int y, int width, int height)
      : cef_rect_t{x, y, width, height} {}
  bool IsEmpty() const { return width <= 0 || height <= 0; }
  void Set(int x_val, int y_val, int width_val, int height_val) {
    x = x_val, y = y_val, width = width_val, height = height_val;
  }
  // The left and top edges are inside, the right and bottom edges outside: with x 10 and width 5,
  // point_x 10 to 14 match and 15 does not. A rectangle of zero width or height therefore contains
  // no point.
  bool Contains(int point_x, int point_y) const {
    return point_x >= x && point_x < x + width && point_y >= y &&
           point_y < y + height;
  }
  bool Contains(const CefPoint& point) const {
    return Contains(point.x, point.y);
  }
};
inline bool operator==(const CefRect& a, const CefRect& b) {
  return a.x == b.x && a.y == b.y && a.width == b.width &&
         a.height == b.height;
}
inline bool operator!=(const CefRect& a, const CefRect& b) {
  return !(a == b);
}

class CefSize : public cef_size_t {
 public:
  CefSize() : cef_size_t{} {}
  CefSize(const cef_size_t& r) : cef_size_t(r) {}
  CefSize(int width, int height) : cef_size_t{width, height} {}
  // One side at zero or below is enough. Two empty sizes can still compare unequal, for example 0
  // by 5 and 5 by 0.
  bool IsEmpty() const { return width <= 0 || height <= 0; }
  void Set(int width_val, int height_val) {
    width = width_val, height = height_val;
  }
};
inline bool operator==(const CefSize& a, const CefSize& b) {
  return a.width == b.width && a.height == b.height;
}

class CefInsets : public cef_insets_t {
 public:
  CefInsets() : cef_insets_t{} {}
  CefInsets(const cef_insets_t& r) : cef_insets_t(r) {}
  // The order is top, left, bottom, right, not that of a rectangle: CefInsets(1, 2, 3, 4) has left
  // 2 and bottom 3.
  CefInsets(int top, int left, int bottom, int right)
      : cef_insets_t{top, left, bottom, right} {}
};

class CefDraggableRegion : public cef_draggable_region_t {
 public:
  CefDraggableRegion() : cef_draggable_region_t{} {}
  CefDraggableRegion(const cef_draggable_region_t& r)
      : cef_draggable_region_t(r) {}
  CefDraggableRegion(const cef_rect_t& bounds, bool draggable)
      : cef_draggable_region_t{bounds, draggable} {}
};

using CefSettingsTraits = cef_internal::StructTraits<
    cef_settings_t,
    &cef_settings_t::browser_subprocess_path,
    &cef_settings_t::framework_dir_path,
    &cef_settings_t::main_bundle_path,
    &cef_settings_t::cache_path,
    &cef_settings_t::root_cache_path,
    &cef_settings_t::user_agent,
    &cef_settings_t::user_agent_product,
    &cef_settings_t::locale,
    &cef_settings_t::log_file,
    &cef_settings_t::javascript_flags,
    &cef_settings_t::resources_dir_path,
    &cef_settings_t::locales_dir_path,
    &cef_settings_t::accept_language_list,
    &cef_settings_t::cookieable_schemes_list,
    &cef_settings_t::chrome_policy_id>;
using CefSettings = CefStructBase<CefSettingsTraits>;

using CefRequestContextSettingsTraits = cef_internal::StructTraits<
    cef_request_context_settings_t,
    &cef_request_context_settings_t::cache_path,
    &cef_request_context_settings_t::accept_language_list,
    &cef_request_context_settings_t::cookieable_schemes_list>;
using CefRequestContextSettings =
    CefStructBase<CefRequestContextSettingsTraits>;

using CefBrowserSettingsTraits = cef_internal::StructTraits<
    cef_browser_settings_t,
    &cef_browser_settings_t::standard_font_family,
    &cef_browser_settings_t::fixed_font_family,
    &cef_browser_settings_t::serif_font_family,
    &cef_browser_settings_t::sans_serif_font_family,
    &cef_browser_settings_t::cursive_font_family,
    &cef_browser_settings_t::fantasy_font_family,
    &cef_browser_settings_t::default_encoding>;
using CefBrowserSettings = CefStructBase<CefBrowserSettingsTraits>;

using CefURLPartsTraits = cef_internal::StructTraits<
    cef_urlparts_t,
    &cef_urlparts_t::spec,
    &cef_urlparts_t::scheme,
    &cef_urlparts_t::username,
    &cef_urlparts_t::password,
    &cef_urlparts_t::host,
    &cef_urlparts_t::port,
    &cef_urlparts_t::origin,
    &cef_urlparts_t::path,
    &cef_urlparts_t::query,
    &cef_urlparts_t::fragment>;
using CefURLParts = CefStructBase<CefURLPartsTraits>;

using CefCookieTraits = cef_internal::StructTraits<cef_cookie_t,
                                                   &cef_cookie_t::name,
                                                   &cef_cookie_t::value,
                                                   &cef_cookie_t::domain,
                                                   &cef_cookie_t::path>;
using CefCookie = CefStructBase<CefCookieTraits>;

using CefKeyEventTraits = cef_internal::StructTraits<cef_key_event_t>;
using CefKeyEvent = CefStructBase<CefKeyEventTraits>;

using CefPopupFeaturesTraits = cef_internal::StructTraits<cef_popup_features_t>;
using CefPopupFeatures = CefStructBase<CefPopupFeaturesTraits>;

using CefCursorInfoTraits = cef_internal::StructTraits<cef_cursor_info_t>;
using CefCursorInfo = CefStructBase<CefCursorInfoTraits>;

#endif  // CEF_INCLUDE_INTERNAL_CEF_TYPES_WRAPPERS_H_
