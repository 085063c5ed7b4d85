// Preferences: registration of custom ones and access through a manager
// (CefRequestContext is one).
#ifndef CEF_INCLUDE_CEF_PREFERENCE_H_
#define CEF_INCLUDE_CEF_PREFERENCE_H_
#pragma once

#include "include/cef_base.h"
#include "include/cef_values.h"

/*--cef(source=library)--*/
class CefPreferenceRegistrar : public CefBaseScoped {
 public:
  virtual bool AddPreference(const CefString& name,
                             CefRefPtr<CefValue> default_value) = 0;
};

/*--cef(source=library)--*/
class CefPreferenceManager : public virtual CefBaseRefCounted {
 public:
  static CefRefPtr<CefPreferenceManager> GetGlobalPreferenceManager();

  virtual bool HasPreference(const CefString& name) = 0;
  virtual CefRefPtr<CefValue> GetPreference(const CefString& name) = 0;
  virtual CefRefPtr<CefDictionaryValue> GetAllPreferences(
      bool include_defaults) = 0;
  virtual bool CanSetPreference(const CefString& name) = 0;
  // Must be called on the UI thread; a null |value| restores the default.
  virtual bool SetPreference(const CefString& name,
                             CefRefPtr<CefValue> value,
                             CefString& error) = 0;
};

#endif  // CEF_INCLUDE_CEF_PREFERENCE_H_
