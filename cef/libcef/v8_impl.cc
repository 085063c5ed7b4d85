// The renderer's script values and contexts, modelled without a script
// engine: values hold their data, functions call their CefV8Handler, and a
// context is entered and left explicitly (see the test interface's
// CreateV8Context). Eval is not modelled.
#include <map>
#include <string>
#include <vector>

#include "include/cef_v8.h"
#include "include/test/cef_standin_test.h"
#include "libcef/notify.h"

namespace cef_standin {
namespace {

class CefV8ContextImpl;

// The contexts entered on this thread, innermost last.
thread_local std::vector<CefV8ContextImpl*> t_entered;

class CefV8ValueImpl : public CefV8Value {
 public:
  enum class Kind { kUndefined, kNull, kBool, kInt, kUInt, kDouble, kString,
                    kObject, kArray, kFunction };

  explicit CefV8ValueImpl(Kind kind) : kind_(kind) {}

  static CefRefPtr<CefV8ValueImpl> Make(Kind kind) {
    return new CefV8ValueImpl(kind);
  }

  bool bool_value = false;
  int32_t int_value = 0;
  uint32_t uint_value = 0;
  double double_value = 0;
  CefString string_value;
  CefString function_name;
  CefRefPtr<CefV8Handler> handler;

  // CefV8Value methods:
  bool IsValid() override { return true; }
  bool IsUndefined() override { return kind_ == Kind::kUndefined; }
  bool IsNull() override { return kind_ == Kind::kNull; }
  bool IsBool() override { return kind_ == Kind::kBool; }
  bool IsInt() override { return kind_ == Kind::kInt; }
  bool IsUInt() override {
    return kind_ == Kind::kUInt || (kind_ == Kind::kInt && int_value >= 0);
  }
  bool IsDouble() override {
    return kind_ == Kind::kDouble || kind_ == Kind::kInt || kind_ == Kind::kUInt;
  }
  bool IsString() override { return kind_ == Kind::kString; }
  bool IsObject() override {
    return kind_ == Kind::kObject || kind_ == Kind::kArray ||
           kind_ == Kind::kFunction;
  }
  bool IsArray() override { return kind_ == Kind::kArray; }
  bool IsFunction() override { return kind_ == Kind::kFunction; }
  bool IsSame(CefRefPtr<CefV8Value> that) override { return that.get() == this; }

  bool GetBoolValue() override { return kind_ == Kind::kBool && bool_value; }
  int32_t GetIntValue() override {
    return kind_ == Kind::kInt    ? int_value
           : kind_ == Kind::kUInt ? static_cast<int32_t>(uint_value)
                                  : static_cast<int32_t>(double_value);
  }
  uint32_t GetUIntValue() override {
    return kind_ == Kind::kUInt ? uint_value
                                : static_cast<uint32_t>(GetIntValue());
  }
  double GetDoubleValue() override {
    return kind_ == Kind::kDouble ? double_value
           : kind_ == Kind::kUInt ? static_cast<double>(uint_value)
                                  : static_cast<double>(int_value);
  }
  CefString GetStringValue() override { return string_value; }

  bool HasValue(const CefString& key) override {
    return IsObject() && properties_.count(key.ToString16()) != 0;
  }
  bool HasValue(int index) override {
    return kind_ == Kind::kArray && index >= 0 &&
           static_cast<size_t>(index) < elements_.size() && elements_[static_cast<size_t>(index)];
  }
  bool DeleteValue(const CefString& key) override {
    auto it = properties_.find(key.ToString16());
    if (it == properties_.end() ||
        (it->second.attribute & V8_PROPERTY_ATTRIBUTE_DONTDELETE)) {
      return false;
    }
    properties_.erase(it);
    return true;
  }
  bool DeleteValue(int index) override {
    if (!HasValue(index))
      return false;
    elements_[static_cast<size_t>(index)] = nullptr;
    return true;
  }
  CefRefPtr<CefV8Value> GetValue(const CefString& key) override {
    auto it = properties_.find(key.ToString16());
    return it == properties_.end() ? nullptr : it->second.value;
  }
  CefRefPtr<CefV8Value> GetValue(int index) override {
    return HasValue(index) ? elements_[static_cast<size_t>(index)] : nullptr;
  }
  bool SetValue(const CefString& key, CefRefPtr<CefV8Value> value,
                PropertyAttribute attribute) override {
    if (!IsObject() || !value)
      return false;
    auto it = properties_.find(key.ToString16());
    if (it != properties_.end() &&
        (it->second.attribute & V8_PROPERTY_ATTRIBUTE_READONLY)) {
      return false;
    }
    properties_[key.ToString16()] = {value, attribute};
    return true;
  }
  bool SetValue(int index, CefRefPtr<CefV8Value> value) override {
    if (kind_ != Kind::kArray || index < 0 || !value)
      return false;
    if (static_cast<size_t>(index) >= elements_.size())
      elements_.resize(static_cast<size_t>(index) + 1);
    elements_[static_cast<size_t>(index)] = value;
    return true;
  }
  bool GetKeys(std::vector<CefString>& keys) override {
    if (kind_ == Kind::kArray) {
      for (size_t i = 0; i < elements_.size(); ++i)
        keys.push_back(std::to_string(i));
    }
    for (const auto& [key, property] : properties_)
      keys.push_back(key);
    return IsObject();
  }
  int GetArrayLength() override {
    return kind_ == Kind::kArray ? static_cast<int>(elements_.size()) : 0;
  }

  CefString GetFunctionName() override { return function_name; }
  CefRefPtr<CefV8Handler> GetFunctionHandler() override { return handler; }
  CefRefPtr<CefV8Value> ExecuteFunction(
      CefRefPtr<CefV8Value> object, const CefV8ValueList& arguments) override {
    if (kind_ != Kind::kFunction || !handler)
      return nullptr;
    CefRefPtr<CefV8Value> retval;
    CefString exception;
    const bool handled = Notify([&] {
      return handler->Execute(function_name, object, arguments, retval,
                              exception);
    });
    if (!exception.empty())
      return nullptr;  // A thrown exception leaves no result.
    if (!handled || !retval)
      return Make(Kind::kUndefined);
    return retval;
  }

  void set_array_length(int length) {
    elements_.resize(static_cast<size_t>(length > 0 ? length : 0));
  }

 private:
  struct Property {
    CefRefPtr<CefV8Value> value;
    PropertyAttribute attribute = V8_PROPERTY_ATTRIBUTE_NONE;
  };

  const Kind kind_;
  std::map<std::u16string, Property> properties_;
  std::vector<CefRefPtr<CefV8Value>> elements_;

  IMPLEMENT_REFCOUNTING(CefV8ValueImpl);
};

class CefV8ContextImpl : public CefV8Context {
 public:
  CefV8ContextImpl(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame)
      : browser_(std::move(browser)),
        frame_(std::move(frame)),
        global_(CefV8ValueImpl::Make(CefV8ValueImpl::Kind::kObject)) {}

  CefRefPtr<CefTaskRunner> GetTaskRunner() override {
    return CefTaskRunner::GetForCurrentThread();
  }
  bool IsValid() override { return true; }
  CefRefPtr<CefBrowser> GetBrowser() override { return browser_; }
  CefRefPtr<CefFrame> GetFrame() override { return frame_; }
  CefRefPtr<CefV8Value> GetGlobal() override { return global_; }
  bool Enter() override {
    AddRef();  // Held while entered.
    t_entered.push_back(this);
    return true;
  }
  bool Exit() override {
    if (t_entered.empty() || t_entered.back() != this)
      return false;
    t_entered.pop_back();
    Release();
    return true;
  }
  bool IsSame(CefRefPtr<CefV8Context> that) override {
    return that.get() == this;
  }
  bool Eval(const CefString& /*code*/, const CefString& /*script_url*/,
            int /*start_line*/, CefRefPtr<CefV8Value>& retval,
            CefRefPtr<CefV8Exception>& exception) override {
    retval = nullptr;
    exception = nullptr;
    return false;
  }

 private:
  const CefRefPtr<CefBrowser> browser_;
  const CefRefPtr<CefFrame> frame_;
  const CefRefPtr<CefV8Value> global_;

  IMPLEMENT_REFCOUNTING(CefV8ContextImpl);
};

class CefV8StackTraceImpl : public CefV8StackTrace {
 public:
  bool IsValid() override { return true; }
  int GetFrameCount() override { return 0; }
  CefRefPtr<CefV8StackFrame> GetFrame(int /*index*/) override { return nullptr; }

 private:
  IMPLEMENT_REFCOUNTING(CefV8StackTraceImpl);
};

using Kind = CefV8ValueImpl::Kind;

}  // namespace
}  // namespace cef_standin

using cef_standin::CefV8ValueImpl;
using cef_standin::Kind;

// static
CefRefPtr<CefV8Context> CefV8Context::GetCurrentContext() {
  return cef_standin::t_entered.empty() ? nullptr
                                        : cef_standin::t_entered.back();
}
// static
CefRefPtr<CefV8Context> CefV8Context::GetEnteredContext() {
  return GetCurrentContext();
}
// static
bool CefV8Context::InContext() {
  return !cef_standin::t_entered.empty();
}

// static
CefRefPtr<CefV8Value> CefV8Value::CreateUndefined() {
  return CefV8ValueImpl::Make(Kind::kUndefined);
}
// static
CefRefPtr<CefV8Value> CefV8Value::CreateNull() {
  return CefV8ValueImpl::Make(Kind::kNull);
}
// static
CefRefPtr<CefV8Value> CefV8Value::CreateBool(bool value) {
  auto v = CefV8ValueImpl::Make(Kind::kBool);
  v->bool_value = value;
  return v;
}
// static
CefRefPtr<CefV8Value> CefV8Value::CreateInt(int32_t value) {
  auto v = CefV8ValueImpl::Make(Kind::kInt);
  v->int_value = value;
  return v;
}
// static
CefRefPtr<CefV8Value> CefV8Value::CreateUInt(uint32_t value) {
  auto v = CefV8ValueImpl::Make(Kind::kUInt);
  v->uint_value = value;
  return v;
}
// static
CefRefPtr<CefV8Value> CefV8Value::CreateDouble(double value) {
  auto v = CefV8ValueImpl::Make(Kind::kDouble);
  v->double_value = value;
  return v;
}
// static
CefRefPtr<CefV8Value> CefV8Value::CreateString(const CefString& value) {
  auto v = CefV8ValueImpl::Make(Kind::kString);
  v->string_value = value;
  return v;
}
// static
CefRefPtr<CefV8Value> CefV8Value::CreateArray(int length) {
  // As in CEF: only inside a context.
  if (!CefV8Context::InContext())
    return nullptr;
  auto v = CefV8ValueImpl::Make(Kind::kArray);
  v->set_array_length(length);
  return v;
}
// static
CefRefPtr<CefV8Value> CefV8Value::CreateFunction(
    const CefString& name, CefRefPtr<CefV8Handler> handler) {
  if (!CefV8Context::InContext() || !handler)
    return nullptr;
  auto v = CefV8ValueImpl::Make(Kind::kFunction);
  v->function_name = name;
  v->handler = handler;
  return v;
}

// static
CefRefPtr<CefV8StackTrace> CefV8StackTrace::GetCurrent(int /*frame_limit*/) {
  return new cef_standin::CefV8StackTraceImpl();
}

namespace cef_standin_test {

CefRefPtr<CefV8Context> CreateV8Context(CefRefPtr<CefBrowser> browser,
                                        CefRefPtr<CefFrame> frame) {
  return new cef_standin::CefV8ContextImpl(browser, frame);
}

}  // namespace cef_standin_test
