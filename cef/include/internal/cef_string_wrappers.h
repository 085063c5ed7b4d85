// CefStringBase: the C++ face of a cef_string_t. It either owns its structure
// or refers to one held elsewhere (a field of a CEF struct), which is what
// makes "CefString(&settings.locale) = ..." write into the settings.
#ifndef CEF_INCLUDE_INTERNAL_CEF_STRING_WRAPPERS_H_
#define CEF_INCLUDE_INTERNAL_CEF_STRING_WRAPPERS_H_
#pragma once

#include <cstring>
#include <ostream>
#include <string>

#include "include/internal/cef_string_types.h"

// Wraps libcef's UTF-16 C strings in a C++ value type that converts to and from UTF-8, wide and
// char16_t text. The traits structure maps each operation to a cef_string function, while the
// CefStringBase template keeps a structure pointer and an owner flag. Text comes in through the
// From methods, which clear on empty input, allocate a structure if there is none and let the
// traits fill it. Text goes out through the To methods, which answer for an empty string
// themselves, so the traits are not handed a null structure. Attach and detach calls move whole
// structures across the C boundary.
struct CefStringTraitsUTF16 {
  typedef char16_t char_type;
  typedef cef_string_utf16_t struct_type;
  typedef cef_string_userfree_utf16_t userfree_struct_type;

  static inline void clear(struct_type* s) { cef_string_utf16_clear(s); }
  static inline int set(const char_type* src, size_t src_size,
                        struct_type* output, int copy) {
    return cef_string_utf16_set(src, src_size, output, copy);
  }
  static inline int compare(const struct_type* s1, const struct_type* s2) {
    return cef_string_utf16_cmp(s1, s2);
  }
  static inline std::string to_string(const struct_type* s) {
    cef_string_utf8_t cstr;
    // Zeroed first so that the length test and the clear below work on defined fields even if the
    // conversion writes nothing.
    std::memset(&cstr, 0, sizeof(cstr));
    cef_string_utf16_to_utf8(s->str, s->length, &cstr);
    std::string str;
    // With length 0 the str pointer may be null, so the copy is skipped and the result stays
    // empty.
    if (cstr.length > 0)
      str.assign(cstr.str, cstr.length);
    // The std::string has its own copy by now, so the temporary UTF-8 buffer can be released.
    cef_string_utf8_clear(&cstr);
    return str;
  }
  static inline bool from_string(const std::string& str, struct_type* s) {
    return cef_string_utf8_to_utf16(str.c_str(), str.length(), s) ? true
                                                                   : false;
  }
  static inline bool from_string(const char* data, size_t length,
                                 struct_type* s) {
    return cef_string_utf8_to_utf16(data, length, s) ? true : false;
  }
  static inline std::wstring to_wstring(const struct_type* s) {
    // wchar_t is UTF-16 on Windows.
    return std::wstring(reinterpret_cast<const wchar_t*>(s->str), s->length);
  }
  static inline bool from_wstring(const std::wstring& str, struct_type* s) {
    return cef_string_wide_to_utf16(str.c_str(), str.length(), s) ? true
                                                                   : false;
  }
  static inline bool from_wstring(const wchar_t* data, size_t length,
                                  struct_type* s) {
    return cef_string_wide_to_utf16(data, length, s) ? true : false;
  }
  static inline bool from_ascii(const char* str, size_t len, struct_type* s) {
    return cef_string_ascii_to_utf16(str, len, s) ? true : false;
  }
  static inline std::u16string to_string16(const struct_type* s) {
    return std::u16string(s->str ? s->str : u"", s->length);
  }
  static inline bool from_string16(const std::u16string& str,
                                   struct_type* s) {
    // Passing true for copy gives the structure its own buffer; the std::u16string may be a
    // temporary that is gone after the call.
    return cef_string_utf16_set(str.c_str(), str.length(), s, true) ? true
                                                                     : false;
  }
  static inline bool from_string16(const char16_t* data, size_t length,
                                   struct_type* s) {
    return cef_string_utf16_set(data, length, s, true) ? true : false;
  }
  static inline userfree_struct_type userfree_alloc() {
    return cef_string_userfree_utf16_alloc();
  }
  static inline void userfree_free(userfree_struct_type ufs) {
    cef_string_userfree_utf16_free(ufs);
  }
};

// Has three states: no structure (reads as empty), an owned structure that is deleted with the
// wrapper, and a referenced structure that the wrapper may write to but does not delete. The
// constructors from text leave the first state in place when the text is null or empty, because
// the structure is allocated on first need.
template <class traits>
class CefStringBase {
 public:
  typedef typename traits::char_type char_type;
  typedef typename traits::struct_type struct_type;
  typedef typename traits::userfree_struct_type userfree_struct_type;

  CefStringBase() = default;

  CefStringBase(const CefStringBase& str) { FromString(str.c_str(), str.length(), true); }
  // Takes over the pointer together with its owner flag, so moving a reference yields another
  // reference to the same outside structure. The source is reset, otherwise both destructors would
  // free one structure.
  CefStringBase(CefStringBase&& str) noexcept
      : string_(str.string_), owner_(str.owner_) {
    str.string_ = nullptr;
    str.owner_ = false;
  }

  CefStringBase(const std::string& src) { FromString(src); }
  CefStringBase(const char* src) {
    if (src)
      FromString(src, std::strlen(src));
  }
  CefStringBase(const char* src, size_t length) { FromString(src, length); }

  CefStringBase(const std::wstring& src) { FromWString(src); }
  CefStringBase(const wchar_t* src) {
    if (src)
      FromWString(src, std::wcslen(src));
  }
  CefStringBase(const wchar_t* src, size_t length) { FromWString(src, length); }

  CefStringBase(const std::u16string& src) { FromString16(src); }
  CefStringBase(const char16_t* src) {
    if (src)
      FromString16(src, std::char_traits<char16_t>::length(src));
  }
  // Copies the text, or with |copy| false refers to it (it must outlive this).
  CefStringBase(const char_type* src, size_t src_len, bool copy) {
    if (src && src_len > 0)
      FromString(src, src_len, copy);
  }

  // Refers to an existing structure without owning it: assignments write
  // into that structure.
  CefStringBase(struct_type* src) : string_(src), owner_(false) {}
  // Copies an existing structure.
  CefStringBase(const struct_type* src) {
    if (src)
      FromString(src->str, src->length, true);
  }

  virtual ~CefStringBase() { ClearAndFree(); }

  const char_type* c_str() const { return (string_ ? string_->str : nullptr); }
  size_t length() const { return (string_ ? string_->length : 0); }
  size_t size() const { return length(); }
  bool empty() const { return (string_ == nullptr || string_->length == 0); }

  // Settles the empty cases first, so traits::compare is reached only with two non-null
  // structures. A wrapper without a structure equals one whose length is 0, and both sort before
  // any text. The relational operators below are built on this result.
  int compare(const CefStringBase& str) const {
    if (empty() && str.empty())
      return 0;
    if (empty())
      return -1;
    if (str.empty())
      return 1;
    return traits::compare(string_, str.GetStruct());
  }

  // Releases the text but keeps the structure and the owner flag. On a reference this empties the
  // outside structure, for example a settings field.
  void clear() {
    if (string_)
      traits::clear(string_);
  }

  // Exchanges pointers and owner flags, not text. Two references end up pointing at each other's
  // structures, and those structures keep their contents.
  void swap(CefStringBase& str) {
    struct_type* tmp_string = string_;
    bool tmp_owner = owner_;
    string_ = str.string_;
    owner_ = str.owner_;
    str.string_ = tmp_string;
    str.owner_ = tmp_owner;
  }

  bool IsOwner() const { return owner_; }
  const struct_type* GetStruct() const { return string_; }
  // Allocates a zeroed structure if there is none, so the result is not null, unlike GetStruct(),
  // and a C function can write into it. The pointer stays the wrapper's and dies with it when
  // owned.
  struct_type* GetWritableStruct() {
    AllocIfNeeded();
    return string_;
  }

  // Ends in the state without a structure. Only an owned structure is cleared and deleted; a
  // referenced one keeps its text, and later assignments no longer reach it.
  void ClearAndFree() {
    if (!string_)
      return;
    if (owner_) {
      // The text goes first, since deleting the plain C structure does not release the buffer it
      // points to.
      clear();
      delete string_;
    }
    string_ = nullptr;
    owner_ = false;
  }

  // Drops the current structure, then adopts the given one. With owner true it is later released
  // by delete, so it must come from new and not from the userfree allocator.
  void Attach(struct_type* str, bool owner) {
    ClearAndFree();
    string_ = str;
    owner_ = owner;
  }

  // Takes the text of a userfree structure and frees that structure.
  void AttachToUserFree(userfree_struct_type str) {
    ClearAndFree();
    if (!str)
      return;
    // The pointer is null after ClearAndFree(), so this makes a fresh owned structure and the
    // incoming text cannot land in a previously referenced one.
    AllocIfNeeded();
    owner_ = true;
    std::memcpy(string_, str, sizeof(struct_type));
    // The text buffer now belongs to string_. Zeroing the source keeps userfree_free from
    // releasing that buffer along with the structure.
    std::memset(str, 0, sizeof(struct_type));
    traits::userfree_free(str);
  }

  // Moves the text out by copying the structure's bytes, so the target should hold no text of its
  // own: it is overwritten without being cleared. Without a structure the target is left as it
  // was. On a reference, the outside structure is emptied as well.
  void Detach(struct_type* str) {
    if (!string_)
      return;
    std::memcpy(str, string_, sizeof(struct_type));
    std::memset(string_, 0, sizeof(struct_type));
    ClearAndFree();
  }

  // Hands the text to a new userfree structure that the receiver must free. An empty string gives
  // null and leaves the wrapper unchanged.
  userfree_struct_type DetachToUserFree() {
    if (empty())
      return nullptr;
    userfree_struct_type str = traits::userfree_alloc();
    // An owned buffer can be moved without copying. Referenced text belongs to the outside
    // structure, so it is duplicated there and the original stays intact.
    if (owner_) {
      std::memcpy(str, string_, sizeof(struct_type));
      std::memset(string_, 0, sizeof(struct_type));
    } else {
      traits::set(string_->str, string_->length, str, true);
    }
    ClearAndFree();
    return str;
  }

  // Null or zero-length input empties the string and counts as success, as in the other From
  // methods. With copy false the structure points at the caller's buffer, which must then outlive
  // its use. Writes go to the existing structure if there is one, so a reference passes the text
  // on to its target.
  bool FromString(const char_type* src, size_t src_len, bool copy) {
    if (src == nullptr || src_len == 0) {
      clear();
      return true;
    }
    AllocIfNeeded();
    return traits::set(src, src_len, string_, copy) ? true : false;
  }

  // UTF-8.
  std::string ToString() const {
    if (empty())
      return std::string();
    return traits::to_string(string_);
  }
  bool FromString(const std::string& str) {
    if (str.empty()) {
      clear();
      return true;
    }
    AllocIfNeeded();
    return traits::from_string(str, string_);
  }
  bool FromString(const char* data, size_t length) {
    if (data == nullptr || length == 0) {
      clear();
      return true;
    }
    AllocIfNeeded();
    return traits::from_string(data, length, string_);
  }

  std::wstring ToWString() const {
    if (empty())
      return std::wstring();
    return traits::to_wstring(string_);
  }
  bool FromWString(const std::wstring& str) {
    return FromWString(str.c_str(), str.length());
  }
  bool FromWString(const wchar_t* data, size_t length) {
    if (data == nullptr || length == 0) {
      clear();
      return true;
    }
    AllocIfNeeded();
    return traits::from_wstring(data, length, string_);
  }

  std::u16string ToString16() const {
    if (empty())
      return std::u16string();
    return traits::to_string16(string_);
  }
  bool FromString16(const std::u16string& str) {
    return FromString16(str.c_str(), str.length());
  }
  bool FromString16(const char16_t* data, size_t length) {
    if (data == nullptr || length == 0) {
      clear();
      return true;
    }
    AllocIfNeeded();
    return traits::from_string16(data, length, string_);
  }

  // Meant for 7-bit text; input with other characters belongs in FromString(), which reads UTF-8.
  bool FromASCII(const char* str) {
    size_t len = str ? std::strlen(str) : 0;
    if (len == 0) {
      clear();
      return true;
    }
    AllocIfNeeded();
    return traits::from_ascii(str, len, string_);
  }

  bool operator<(const CefStringBase& str) const { return (compare(str) < 0); }
  bool operator<=(const CefStringBase& str) const {
    return (compare(str) <= 0);
  }
  bool operator>(const CefStringBase& str) const { return (compare(str) > 0); }
  bool operator>=(const CefStringBase& str) const {
    return (compare(str) >= 0);
  }
  bool operator==(const CefStringBase& str) const {
    return (compare(str) == 0);
  }
  bool operator!=(const CefStringBase& str) const {
    return (compare(str) != 0);
  }

  CefStringBase& operator=(const CefStringBase& str) {
    if (this != &str)
      FromString(str.c_str(), str.length(), true);
    return *this;
  }
  // The path depends on the target. An owner, or a wrapper without a structure, takes over the
  // source's pointer and flag. A reference must keep pointing where it does, or an assignment to a
  // wrapped settings field would change the wrapper and not the settings; it copies the text, and
  // the source keeps its own.
  CefStringBase& operator=(CefStringBase&& str) noexcept {
    if (this != &str) {
      if (owner_ || !string_) {
        ClearAndFree();
        string_ = str.string_;
        owner_ = str.owner_;
        str.string_ = nullptr;
        str.owner_ = false;
      } else {
        // Refers to a structure held elsewhere: that structure gets the text.
        FromString(str.c_str(), str.length(), true);
      }
    }
    return *this;
  }
  operator std::string() const { return ToString(); }
  CefStringBase& operator=(const char* str) {
    FromString(str, str ? std::strlen(str) : 0);
    return *this;
  }
  CefStringBase& operator=(const std::string& str) {
    FromString(str);
    return *this;
  }
  operator std::wstring() const { return ToWString(); }
  CefStringBase& operator=(const wchar_t* str) {
    FromWString(str, str ? std::wcslen(str) : 0);
    return *this;
  }
  CefStringBase& operator=(const std::wstring& str) {
    FromWString(str);
    return *this;
  }
  operator std::u16string() const { return ToString16(); }
  CefStringBase& operator=(const char16_t* str) {
    FromString16(str, str ? std::char_traits<char16_t>::length(str) : 0);
    return *this;
  }
  CefStringBase& operator=(const std::u16string& str) {
    FromString16(str);
    return *this;
  }

 private:
  // Zeroing matters because the traits' set and clear functions look at the old fields before
  // replacing them. An existing structure is kept whether owned or not, which is what makes writes
  // through a reference work.
  void AllocIfNeeded() {
    if (string_ == nullptr) {
      string_ = new struct_type;
      std::memset(string_, 0, sizeof(struct_type));
      owner_ = true;
    }
  }

  // Null means empty. Reading methods check for that, and writing methods call AllocIfNeeded()
  // first.
  struct_type* string_ = nullptr;
  // True only if string_ is to be deleted here; it is false whenever string_ is null.
  bool owner_ = false;
};

typedef CefStringBase<CefStringTraitsUTF16> CefStringUTF16;

inline std::ostream& operator<<(std::ostream& s, const CefStringUTF16& str) {
  return s << str.ToString();
}

#endif  // CEF_INCLUDE_INTERNAL_CEF_STRING_WRAPPERS_H_
