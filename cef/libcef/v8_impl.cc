// Follows libcef/renderer/v8_impl.cc: a value of an object type holds a
// handle that is valid while its context is; methods called without a current
// context, or on an invalid value, fail with their default answer.
#include "libcef/v8_impl.h"

#include <map>
#include <string>
#include <vector>

#include "include/test/cef_standin_test.h"
#include "libcef/notify.h"

namespace cef_standin {
namespace {

// The contexts entered on this thread, innermost last.
thread_local std::vector<CefV8ContextImpl*> t_entered;

// One class stands for every script value: |kind_| says which of the public fields has meaning,
// and the others keep their zero defaults. The static creators fill those fields right after
// construction. GetV8PropertyAttribute, SameValue and ReleaseContext cast a CefV8Value straight to
// this class, so a second implementation of CefV8Value would break them.
class CefV8ValueImpl : public CefV8Value {
 public:
  // The last three kinds are what IsObject accepts; a new object kind has to be added there too,
  // or Usable refuses every operation on it.
  enum class Kind { kUndefined, kNull, kBool, kInt, kUInt, kDouble, kString,
                    kObject, kArray, kFunction };

  CefV8ValueImpl(Kind kind, std::shared_ptr<V8ContextState> context)
      : kind_(kind), context_(std::move(context)) {}

  // A primitive: no context.
  static CefRefPtr<CefV8ValueImpl> Make(Kind kind) {
    return new CefV8ValueImpl(kind, nullptr);
  }
  // An object of the current context; null without one, as in CEF.
  static CefRefPtr<CefV8ValueImpl> MakeObject(Kind kind) {
    // The new object shares the state of the innermost entered context. A context can be released
    // while still entered, so being current is not enough and its validity is checked as well.
    CefRefPtr<CefV8ContextImpl> context = CurrentV8Context();
    if (!context || !context->IsValid())
      return nullptr;
    return new CefV8ValueImpl(kind, context->state());
  }
  // Takes the state directly because the context is still being constructed and cannot have been
  // entered, so MakeObject would find no current context or the wrong one.
  static CefRefPtr<CefV8ValueImpl> MakeGlobal(
      std::shared_ptr<V8ContextState> context) {
    return new CefV8ValueImpl(Kind::kObject, std::move(context));
  }

  bool bool_value = false;
  int32_t int_value = 0;
  uint32_t uint_value = 0;
  double double_value = 0;
  CefString string_value;
  CefString function_name;
  // Set for functions only, by CreateFunction, which refuses a null handler.
  CefRefPtr<CefV8Handler> handler;
  // One accessor serves all accessor properties of the object; the key passed to it tells them
  // apart. Null unless CreateObject was given one.
  CefRefPtr<CefV8Accessor> accessor;
  // Asked before the object's own properties on named reads and writes. HasValue, DeleteValue,
  // GetKeys and the index overloads do not consult it.
  CefRefPtr<CefV8Interceptor> interceptor;
  // The context a function runs in (released with it, which breaks the
  // cycle through its global object).
  CefRefPtr<CefV8Context> function_context_ref;

  // Drops what the object holds (its context was released).
  void Clear() {
    // Only this object's own references go. An object that is still referenced from elsewhere
    // keeps its contents, but IsValid is false for it once the shared state is cleared.
    properties_.clear();
    elements_.clear();
  }

  // CefV8Value methods:
  bool IsValid() override {
    // Primitives carry no context state and so stay valid after any release; objects read the flag
    // they share with their context.
    return !context_ || context_->valid;
  }
  bool IsUndefined() override { return kind_ == Kind::kUndefined; }
  bool IsNull() override { return kind_ == Kind::kNull; }
  bool IsBool() override { return kind_ == Kind::kBool; }
  bool IsInt() override { return kind_ == Kind::kInt; }
  bool IsUInt() override {
    // A non-negative int also counts as unsigned: 5 made by CreateInt answers true to IsInt,
    // IsUInt and IsDouble, while -5 answers false to IsUInt.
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
    // An unsigned value is converted from its own field, so 4000000000 stays 4000000000.0 and does
    // not pass through a signed int. Kinds that are not numbers end at |int_value|, which is 0 for
    // them.
    return kind_ == Kind::kDouble ? double_value
           : kind_ == Kind::kUInt ? static_cast<double>(uint_value)
                                  : static_cast<double>(int_value);
  }
  CefString GetStringValue() override { return string_value; }

  bool HasValue(const CefString& key) override {
    return Usable() && properties_.count(key.ToString16()) != 0;
  }
  bool HasValue(int index) override {
    // A null slot is a hole, so an index within the length can still have no value. After
    // CreateArray(3), GetArrayLength is 3 but HasValue(0) is false.
    return Usable() && kind_ == Kind::kArray && index >= 0 &&
           static_cast<size_t>(index) < elements_.size() &&
           elements_[static_cast<size_t>(index)];
  }
  bool DeleteValue(const CefString& key) override {
    if (!Usable())
      return false;
    auto it = properties_.find(key.ToString16());
    // Deleting a key that is not there counts as success, as the delete operator does in script;
    // false is kept for an unusable object or a property that must stay.
    if (it == properties_.end())
      return true;
    // v8::Object::Delete in sloppy mode: a property that cannot be deleted
    // stays and the answer is false; a read-only one is deleted.
    if (it->second.attribute & V8_PROPERTY_ATTRIBUTE_DONTDELETE)
      return false;
    properties_.erase(it);
    return true;
  }
  bool DeleteValue(int index) override {
    if (!HasValue(index))
      return false;
    // Leaves a hole and does not shift the later elements: deleting index 1 of 3 keeps the length
    // at 3 and index 2 where it was.
    elements_[static_cast<size_t>(index)] = nullptr;
    return true;
  }
  CefRefPtr<CefV8Value> GetValue(const CefString& key) override {
    if (!Usable())
      return nullptr;
    // The interceptor comes first and can hide a stored property. An exception ends the read with
    // null; if it does not handle the key, or handles it without giving a value, the lookup goes
    // on below.
    if (interceptor) {
      CefRefPtr<CefV8Value> retval;
      CefString exception;
      const bool handled = Notify(
          [&] { return interceptor->Get(key, this, retval, exception); });
      if (!exception.empty())
        return nullptr;
      if (handled && retval)
        return retval;
    }
    // Looked up only after the interceptor has run, since its code may change this object's
    // properties and an iterator taken earlier could be stale. A missing key gives an undefined
    // value, which callers can tell from the null of a failure.
    auto it = properties_.find(key.ToString16());
    if (it == properties_.end())
      return Make(Kind::kUndefined);
    if (it->second.by_accessor)
      return GetThroughAccessor(key);
    return it->second.value;
  }
  CefRefPtr<CefV8Value> GetValue(int index) override {
    if (!Usable())
      return nullptr;
    return HasValue(index) ? elements_[static_cast<size_t>(index)]
                           : CefRefPtr<CefV8Value>(Make(Kind::kUndefined));
  }
  bool SetValue(const CefString& key, CefRefPtr<CefV8Value> value,
                PropertyAttribute attribute) override {
    if (!Usable() || !value || !value->IsValid())
      return false;
    if (interceptor) {
      CefString exception;
      const bool handled = Notify(
          [&] { return interceptor->Set(key, this, value, exception); });
      if (!exception.empty())
        return false;
      // A handled write stops here: nothing is stored, and the attributes passed by the caller are
      // not applied.
      if (handled)
        return true;
    }
    auto it = properties_.find(key.ToString16());
    if (attribute != V8_PROPERTY_ATTRIBUTE_NONE)
      return DefineOwnProperty(key, value, attribute);
    // v8::Object::Set in sloppy mode: an assignment that a read-only
    // property refuses changes nothing and still answers true
    // (tests/ceftests/v8_unittest.cc, RunObjectAccessorReadOnlyTest).
    if (it != properties_.end()) {
      // Tested before the accessor case, so a write to a read-only accessor property answers true
      // without calling the accessor.
      if (it->second.attribute & V8_PROPERTY_ATTRIBUTE_READONLY)
        return true;
      if (it->second.by_accessor) {
        CefString exception;
        Notify([&] { return accessor->Set(key, this, value, exception); });
        // Only an exception makes the write fail; the accessor's own return value is not looked
        // at.
        return exception.empty();
      }
      it->second.value = value;  // The property keeps its attributes.
      return true;
    }
    properties_[key.ToString16()] = {value, V8_PROPERTY_ATTRIBUTE_NONE, false};
    return true;
  }
  bool SetValue(int index, CefRefPtr<CefV8Value> value) override {
    if (!Usable() || kind_ != Kind::kArray || index < 0 || !value)
      return false;
    // Writing past the end grows the array, with holes in between: setting index 5 on a length of
    // 2 gives a length of 6, and indexes 2 to 4 read as undefined.
    if (static_cast<size_t>(index) >= elements_.size())
      elements_.resize(static_cast<size_t>(index) + 1);
    elements_[static_cast<size_t>(index)] = value;
    return true;
  }
  bool SetValue(const CefString& key, PropertyAttribute attribute) override {
    if (!Usable() || !accessor)
      return false;
    // v8::Object::SetNativeDataProperty: a property that cannot be
    // reconfigured does not become an accessor (the answer is false).
    auto it = properties_.find(key.ToString16());
    if (it != properties_.end() &&
        (it->second.attribute & V8_PROPERTY_ATTRIBUTE_DONTDELETE))
      return false;
    // No value is stored; the flag sends later reads and writes to |accessor|. The check above
    // guarantees it is there, which is why those paths use it without a null test.
    properties_[key.ToString16()] = {nullptr, attribute, true};
    return true;
  }
  // Adds to |keys| without emptying it first. Array indexes come first as decimal text, then the
  // enumerable named properties in the map's order, by UTF-16 code unit and not by insertion: "10"
  // comes before "2".
  bool GetKeys(std::vector<CefString>& keys) override {
    if (!Usable())
      return false;
    if (kind_ == Kind::kArray) {
      for (size_t i = 0; i < elements_.size(); ++i)
        keys.push_back(std::to_string(i));
    }
    for (const auto& [key, property] : properties_) {
      if (!(property.attribute & V8_PROPERTY_ATTRIBUTE_DONTENUM))
        keys.push_back(key);
    }
    return true;
  }
  int GetArrayLength() override {
    return Usable() && kind_ == Kind::kArray
               ? static_cast<int>(elements_.size())
               : 0;
  }

  CefString GetFunctionName() override { return function_name; }
  CefRefPtr<CefV8Handler> GetFunctionHandler() override { return handler; }
  CefRefPtr<CefV8Value> ExecuteFunction(
      CefRefPtr<CefV8Value> object, const CefV8ValueList& arguments) override {
    return ExecuteFunctionWithContext(nullptr, object, arguments);
  }
  // The |context| argument, or the current context in its place, only has to exist and be valid:
  // the handler runs in the context the function was created in. Null means the call could not be
  // made or threw; a handler that gives no result yields undefined.
  CefRefPtr<CefV8Value> ExecuteFunctionWithContext(
      CefRefPtr<CefV8Context> context, CefRefPtr<CefV8Value> object,
      const CefV8ValueList& arguments) override {
    if (!context)
      context = CefV8Context::GetCurrentContext();
    if (!context || !context->IsValid() || !IsValid() ||
        kind_ != Kind::kFunction || !handler)
      return nullptr;
    // One null or invalid argument refuses the whole call before any context is entered, so the
    // handler can use its arguments without testing them.
    for (const auto& argument : arguments) {
      if (!argument || !argument->IsValid())
        return nullptr;
    }
    // Inside the call the function's own context is the current one.
    CefRefPtr<CefV8Context> own = function_context_ref;
    if (!own->Enter())
      return nullptr;
    // A call without an object gets the global object of the function's own context as receiver,
    // not that of the caller's context.
    CefRefPtr<CefV8Value> receiver = object ? object : own->GetGlobal();
    CefRefPtr<CefV8Value> retval;
    CefString exception;
    const bool handled = Notify([&] {
      return handler->Execute(function_name, receiver, arguments, retval,
                              exception);
    });
    // Leaves the context before the outcome is examined, so that every return below finds the
    // stack of entered contexts as it was before the call.
    own->Exit();
    if (!exception.empty())
      return nullptr;  // A thrown exception leaves no result.
    if (!handled || !retval)
      return Make(Kind::kUndefined);
    return retval;
  }

  // Reads the stored attributes without asking the interceptor. |attribute| is written only when
  // the answer is true.
  bool GetAttribute(const CefString& key, PropertyAttribute* attribute) {
    if (!Usable())
      return false;
    auto it = properties_.find(key.ToString16());
    if (it == properties_.end())
      return false;
    *attribute = it->second.attribute;
    return true;
  }

  void set_array_length(int length) {
    // A negative length gives an empty array; without the test the cast to size_t would turn -1
    // into a huge size.
    elements_.resize(static_cast<size_t>(length > 0 ? length : 0));
  }

 private:
  // With |by_accessor| set, |value| is null and must not be returned as it is; GetThroughAccessor
  // supplies the result.
  struct Property {
    CefRefPtr<CefV8Value> value;
    PropertyAttribute attribute = V8_PROPERTY_ATTRIBUTE_NONE;
    bool by_accessor = false;
  };

  // SetValue with attributes is v8::Object::DefineOwnProperty (ES
  // ValidateAndApplyPropertyDescriptor): a property that cannot be deleted
  // (not configurable) takes a new definition only when it keeps that, its
  // enumerability and, being read-only, its value and read-only state; any
  // other redefinition of it answers false and changes nothing.
  bool DefineOwnProperty(const CefString& key, CefRefPtr<CefV8Value> value,
                         PropertyAttribute attribute) {
    auto it = properties_.find(key.ToString16());
    if (it != properties_.end() &&
        (it->second.attribute & V8_PROPERTY_ATTRIBUTE_DONTDELETE)) {
      const Property& current = it->second;
      const bool read_only = current.attribute & V8_PROPERTY_ATTRIBUTE_READONLY;
      // For a property with only DONTDELETE set, a new value with DONTDELETE is taken, and so is
      // READONLY | DONTDELETE. After the latter, only the same value with the same attributes is
      // accepted. Dropping DONTDELETE or changing DONTENUM is refused at any time.
      if (current.by_accessor || !(attribute & V8_PROPERTY_ATTRIBUTE_DONTDELETE) ||
          (attribute & V8_PROPERTY_ATTRIBUTE_DONTENUM) !=
              (current.attribute & V8_PROPERTY_ATTRIBUTE_DONTENUM) ||
          (read_only && (!(attribute & V8_PROPERTY_ATTRIBUTE_READONLY) ||
                         !SameValue(current.value, value))))
        return false;
    }
    // Replaces the whole entry, so an accessor property that may be reconfigured becomes a plain
    // one here. A read-only property without DONTDELETE can be redefined too, although a plain
    // assignment leaves it unchanged.
    properties_[key.ToString16()] = {value, attribute, false};
    return true;
  }

  // ES SameValue, as far as the stand-in's values go: the same object, or
  // primitives of one kind with one value.
  static bool SameValue(CefRefPtr<CefV8Value> a, CefRefPtr<CefV8Value> b) {
    if (!a || !b)
      return false;
    if (a->IsSame(b))
      return true;
    auto* x = static_cast<CefV8ValueImpl*>(a.get());
    auto* y = static_cast<CefV8ValueImpl*>(b.get());
    if (x->kind_ != y->kind_)
      return false;
    switch (x->kind_) {
      case Kind::kUndefined:
      case Kind::kNull:
        return true;
      case Kind::kBool:
        return x->bool_value == y->bool_value;
      case Kind::kInt:
        return x->int_value == y->int_value;
      case Kind::kUInt:
        return x->uint_value == y->uint_value;
      case Kind::kDouble:
        return x->double_value == y->double_value;
      case Kind::kString:
        return x->string_value == y->string_value;
      // Objects, arrays and functions are equal only by identity, which IsSame has already ruled
      // out; their contents are not compared.
      default:
        return false;
    }
  }

  // Object operations need a valid object and a current context.
  bool Usable() {
    // Any entered context will do: it is not compared with the one the object belongs to.
    // Primitives fail at IsObject.
    return IsObject() && IsValid() && CefV8Context::InContext();
  }

  CefRefPtr<CefV8Value> GetThroughAccessor(const CefString& key) {
    CefRefPtr<CefV8Value> retval;
    CefString exception;
    // The accessor's return value is ignored: an exception gives null, a result is passed on, and
    // neither of them gives undefined.
    Notify([&] { return accessor->Get(key, this, retval, exception); });
    if (!exception.empty())
      return nullptr;
    return retval ? retval : CefRefPtr<CefV8Value>(Make(Kind::kUndefined));
  }

  // Fixed at construction, so an object's kind and the context it belongs to cannot change later.
  const Kind kind_;
  const std::shared_ptr<V8ContextState> context_;
  std::map<std::u16string, Property> properties_;
  // Array elements by index, a null entry being a hole; the size is the array's length.
  std::vector<CefRefPtr<CefV8Value>> elements_;

  IMPLEMENT_REFCOUNTING(CefV8ValueImpl);
};

// There is no script engine to supply frames, so a trace is valid but empty, and GetFrame gives
// null for every index.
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

// |global_| is built from |state_|, so |state_| has to stay declared before it in the class:
// members are initialized in declaration order, not in the order of this list.
CefV8ContextImpl::CefV8ContextImpl(CefRefPtr<CefBrowser> browser,
                                   CefRefPtr<CefFrame> frame, bool main_world)
    : state_(std::make_shared<V8ContextState>()),
      main_world_(main_world),
      browser_(std::move(browser)),
      frame_(std::move(frame)),
      global_(CefV8ValueImpl::MakeGlobal(state_)) {}

void CefV8ContextImpl::ReleaseContext() {
  // Makes a second release harmless; |global_| is already null by then and the cast below would be
  // used on nothing.
  if (!state_->valid)
    return;
  // The flag is cleared before the objects are dropped, so anything that runs during their
  // destruction already sees the context as invalid.
  state_->valid = false;
  // The global object's properties hold the page's objects and functions
  // (and through them this context): dropped with the document.
  CefRefPtr<CefV8Value> global;
  // The local reference keeps the global object alive while it is cleared. Clearing can drop
  // functions that refer back to this context, so the caller must hold a reference of its own
  // during this call.
  global.swap(global_);
  static_cast<CefV8ValueImpl*>(global.get())->Clear();
}

CefRefPtr<CefTaskRunner> CefV8ContextImpl::GetTaskRunner() {
  return CefTaskRunner::GetForCurrentThread();
}

CefRefPtr<CefBrowser> CefV8ContextImpl::GetBrowser() {
  // The browser and frame stay referenced until the context is destroyed; after release they are
  // merely no longer handed out.
  return state_->valid ? browser_ : nullptr;
}

CefRefPtr<CefFrame> CefV8ContextImpl::GetFrame() {
  return state_->valid ? frame_ : nullptr;
}

CefRefPtr<CefV8Value> CefV8ContextImpl::GetGlobal() {
  return state_->valid ? global_ : nullptr;
}

bool CefV8ContextImpl::Enter() {
  if (!state_->valid)
    return false;
  // |t_entered| holds raw pointers, so this reference is what keeps an entered context alive. Exit
  // gives it back, and each successful Enter needs one Exit on the same thread.
  AddRef();  // Held while entered.
  t_entered.push_back(this);
  return true;
}

bool CefV8ContextImpl::Exit() {
  // Contexts are left in reverse order: after entering A and then B, A.Exit() fails until B has
  // been left. Validity is not tested, so a context released while entered can still be left.
  if (t_entered.empty() || t_entered.back() != this)
    return false;
  t_entered.pop_back();
  // Comes after the pop because it may destroy this context; no member may be touched after it.
  Release();
  return true;
}

bool CefV8ContextImpl::IsSame(CefRefPtr<CefV8Context> that) {
  return that.get() == this;
}

bool CefV8ContextImpl::Eval(const CefString& /*code*/,
                            const CefString& /*script_url*/, int /*start_line*/,
                            CefRefPtr<CefV8Value>& retval,
                            CefRefPtr<CefV8Exception>& exception) {
  // Scripts are not run: each call fails, with both outputs cleared so that no earlier result is
  // left in them.
  retval = nullptr;
  exception = nullptr;
  return false;
}

CefRefPtr<CefV8ContextImpl> CurrentV8Context() {
  return t_entered.empty() ? nullptr : t_entered.back();
}

bool GetV8PropertyAttribute(CefRefPtr<CefV8Value> object, const CefString& key,
                            cef_v8_propertyattribute_t* attribute) {
  return object && object->IsObject() &&
         static_cast<CefV8ValueImpl*>(object.get())
             ->GetAttribute(key, attribute);
}

}  // namespace cef_standin

using cef_standin::CefV8ValueImpl;
using cef_standin::Kind;

// static
CefRefPtr<CefV8Context> CefV8Context::GetCurrentContext() {
  // CefRefPtr of the derived class is turned into one of the base class through the raw pointer;
  // the temporary lives until the end of the statement, by which time the new reference is taken.
  return cef_standin::CurrentV8Context().get();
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
CefRefPtr<CefV8Value> CefV8Value::CreateObject(
    CefRefPtr<CefV8Accessor> accessor,
    CefRefPtr<CefV8Interceptor> interceptor) {
  auto v = CefV8ValueImpl::MakeObject(Kind::kObject);
  // Null when no valid context is current, in which case there is nothing to attach the accessor
  // and interceptor to.
  if (v) {
    v->accessor = accessor;
    v->interceptor = interceptor;
  }
  return v;
}
// static
CefRefPtr<CefV8Value> CefV8Value::CreateArray(int length) {
  auto v = CefV8ValueImpl::MakeObject(Kind::kArray);
  if (v)
    v->set_array_length(length);
  return v;
}
// static
CefRefPtr<CefV8Value> CefV8Value::CreateFunction(
    const CefString& name, CefRefPtr<CefV8Handler> handler) {
  if (!handler)
    return nullptr;
  auto v = CefV8ValueImpl::MakeObject(Kind::kFunction);
  if (v) {
    v->function_name = name;
    v->handler = handler;
    // Binds the function to the context current at its creation; MakeObject has just succeeded, so
    // there is one. ExecuteFunctionWithContext relies on this being non-null.
    v->function_context_ref = cef_standin::CurrentV8Context().get();
  }
  return v;
}

// static
CefRefPtr<CefV8StackTrace> CefV8StackTrace::GetCurrent(int /*frame_limit*/) {
  return new cef_standin::CefV8StackTraceImpl();
}

namespace cef_standin_test {

CefRefPtr<CefV8Context> CreateV8Context(CefRefPtr<CefBrowser> browser,
                                        CefRefPtr<CefFrame> frame,
                                        bool main_world) {
  // The new context is valid but not entered: Enter has to be called before objects can be made in
  // it.
  return new cef_standin::CefV8ContextImpl(browser, frame, main_world);
}

// Taking |context| by value holds a reference for the whole call, which ReleaseContext needs while
// it drops functions that refer back to the context. A null context is ignored.
void ReleaseV8Context(CefRefPtr<CefV8Context> context) {
  if (context)
    static_cast<cef_standin::CefV8ContextImpl*>(context.get())->ReleaseContext();
}

}  // namespace cef_standin_test
