// JavaScript contexts, values and functions of the renderer.
#ifndef CEF_INCLUDE_CEF_V8_H_
#define CEF_INCLUDE_CEF_V8_H_
#pragma once

#include <vector>

#include "include/cef_base.h"
#include "include/cef_browser.h"
#include "include/cef_frame.h"
#include "include/cef_task.h"

// Lets native code in the renderer work with JavaScript. A CefV8Context is entered, values are
// created or read inside it, and it is exited again. Script reaches native code through client
// objects attached to values: a CefV8Handler behind a function, a CefV8Accessor behind chosen
// names, or a CefV8Interceptor behind property access in general. Those callbacks report through a
// bool result plus |retval| and |exception| references, whereas errors thrown by evaluated script
// come back as a CefV8Exception.
class CefV8Accessor;
class CefV8Exception;
class CefV8Handler;
class CefV8Interceptor;
class CefV8StackFrame;
class CefV8Value;

/*--cef(source=library)--*/
class CefV8Context : public virtual CefBaseRefCounted {
 public:
  // The context of the code now running. It can differ from the entered context when a function
  // created in one context is called from another.
  static CefRefPtr<CefV8Context> GetCurrentContext();
  static CefRefPtr<CefV8Context> GetEnteredContext();
  static bool InContext();

  // V8 objects belong to one thread, so work that starts elsewhere has to be posted to this runner
  // before it touches them.
  virtual CefRefPtr<CefTaskRunner> GetTaskRunner() = 0;
  virtual bool IsValid() = 0;
  virtual CefRefPtr<CefBrowser> GetBrowser() = 0;
  virtual CefRefPtr<CefFrame> GetFrame() = 0;
  virtual CefRefPtr<CefV8Value> GetGlobal() = 0;
  // Pair each successful Enter with one Exit on the same thread; a missed Exit leaves this context
  // current for whatever runs next.
  virtual bool Enter() = 0;
  virtual bool Exit() = 0;
  virtual bool IsSame(CefRefPtr<CefV8Context> that) = 0;
  // The bool selects which output to read: |retval| on true, |exception| on false. |script_url|
  // and |start_line| only label the code for error reports.
  virtual bool Eval(const CefString& code,
                    const CefString& script_url,
                    int start_line,
                    CefRefPtr<CefV8Value>& retval,
                    CefRefPtr<CefV8Exception>& exception) = 0;
};

typedef std::vector<CefRefPtr<CefV8Value>> CefV8ValueList;

/*--cef(source=client)--*/
class CefV8Handler : public virtual CefBaseRefCounted {
 public:
  // Called for a function made with CefV8Value::CreateFunction. Set |retval|
  // or |exception| and return true if handled.
  virtual bool Execute(const CefString& name,
                       CefRefPtr<CefV8Value> object,
                       const CefV8ValueList& arguments,
                       CefRefPtr<CefV8Value>& retval,
                       CefString& exception) = 0;
};

// Handles reads and writes of the names registered with
// CefV8Value::SetValue(key, attribute) on an object made with an accessor.
/*--cef(source=client,no_debugct_check)--*/
class CefV8Accessor : public virtual CefBaseRefCounted {
 public:
  // The const on |object| protects the pointer, not the object it refers to, so its methods can
  // still be called. Returning true means the access was handled.
  virtual bool Get(const CefString& name,
                   const CefRefPtr<CefV8Value> object,
                   CefRefPtr<CefV8Value>& retval,
                   CefString& exception) = 0;
  virtual bool Set(const CefString& name,
                   const CefRefPtr<CefV8Value> object,
                   const CefRefPtr<CefV8Value> value,
                   CefString& exception) = 0;
};

// Handles every named and indexed property access of an object made with an
// interceptor.
/*--cef(source=client,no_debugct_check)--*/
class CefV8Interceptor : public virtual CefBaseRefCounted {
 public:
  // Named and indexed access arrive through separate overloads, so an implementation has to cover
  // both: obj.a comes here and obj[3] goes to the int version.
  virtual bool Get(const CefString& name,
                   const CefRefPtr<CefV8Value> object,
                   CefRefPtr<CefV8Value>& retval,
                   CefString& exception) = 0;
  virtual bool Get(int index,
                   const CefRefPtr<CefV8Value> object,
                   CefRefPtr<CefV8Value>& retval,
                   CefString& exception) = 0;
  virtual bool Set(const CefString& name,
                   const CefRefPtr<CefV8Value> object,
                   const CefRefPtr<CefV8Value> value,
                   CefString& exception) = 0;
  virtual bool Set(int index,
                   const CefRefPtr<CefV8Value> object,
                   const CefRefPtr<CefV8Value> value,
                   CefString& exception) = 0;
};

/*--cef(source=library)--*/
class CefV8Exception : public virtual CefBaseRefCounted {
 public:
  virtual CefString GetMessage() = 0;
  virtual CefString GetSourceLine() = 0;
  virtual CefString GetScriptResourceName() = 0;
  virtual int GetLineNumber() = 0;
  // Positions count characters from the start of the script, columns from the start of the line,
  // so the two pairs agree only for an error on the first line.
  virtual int GetStartPosition() = 0;
  virtual int GetEndPosition() = 0;
  virtual int GetStartColumn() = 0;
  virtual int GetEndColumn() = 0;
};

/*--cef(source=library)--*/
class CefV8StackTrace : public virtual CefBaseRefCounted {
 public:
  // |frame_limit| caps how many frames are captured, so GetFrameCount may report fewer than the
  // real call depth.
  static CefRefPtr<CefV8StackTrace> GetCurrent(int frame_limit);

  virtual bool IsValid() = 0;
  virtual int GetFrameCount() = 0;
  // Valid indexes run from 0 to GetFrameCount() - 1.
  virtual CefRefPtr<CefV8StackFrame> GetFrame(int index) = 0;
};

/*--cef(source=library)--*/
class CefV8StackFrame : public virtual CefBaseRefCounted {
 public:
  virtual bool IsValid() = 0;
  virtual CefString GetScriptName() = 0;
  virtual CefString GetFunctionName() = 0;
  virtual int GetLineNumber() = 0;
  virtual int GetColumn() = 0;
};

/*--cef(source=library)--*/
class CefV8Value : public virtual CefBaseRefCounted {
 public:
  typedef cef_v8_propertyattribute_t PropertyAttribute;

  static CefRefPtr<CefV8Value> CreateUndefined();
  static CefRefPtr<CefV8Value> CreateNull();
  static CefRefPtr<CefV8Value> CreateBool(bool value);
  static CefRefPtr<CefV8Value> CreateInt(int32_t value);
  // Covers whole numbers above the int32_t maximum of 2147483647: 3000000000 fits here but not in
  // CreateInt. Past 4294967295 use CreateDouble.
  static CefRefPtr<CefV8Value> CreateUInt(uint32_t value);
  static CefRefPtr<CefV8Value> CreateDouble(double value);
  static CefRefPtr<CefV8Value> CreateString(const CefString& value);
  // Objects and functions need a current context (within one's callbacks).
  static CefRefPtr<CefV8Value> CreateObject(
      CefRefPtr<CefV8Accessor> accessor,
      CefRefPtr<CefV8Interceptor> interceptor);
  static CefRefPtr<CefV8Value> CreateArray(int length);
  // |name| is passed on to CefV8Handler::Execute, so one handler can serve several functions and
  // tell them apart by it.
  static CefRefPtr<CefV8Value> CreateFunction(const CefString& name,
                                              CefRefPtr<CefV8Handler> handler);

  virtual bool IsValid() = 0;
  virtual bool IsUndefined() = 0;
  virtual bool IsNull() = 0;
  virtual bool IsBool() = 0;
  // The type tests overlap: 5 is both an int and a uint, while -5 is an int only. Test the
  // narrower type first when choosing a conversion.
  virtual bool IsInt() = 0;
  virtual bool IsUInt() = 0;
  virtual bool IsDouble() = 0;
  virtual bool IsString() = 0;
  // Arrays and functions are objects too, so test IsArray and IsFunction before this one when they
  // need separate treatment.
  virtual bool IsObject() = 0;
  virtual bool IsArray() = 0;
  virtual bool IsFunction() = 0;
  // Compares the underlying JavaScript values. Two CefRefPtr wrappers may differ as pointers and
  // still hold the same object.
  virtual bool IsSame(CefRefPtr<CefV8Value> that) = 0;

  // Check the matching Is method before these getters, since a plain false or 0 cannot show that
  // the value had another type.
  virtual bool GetBoolValue() = 0;
  virtual int32_t GetIntValue() = 0;
  virtual uint32_t GetUIntValue() = 0;
  virtual double GetDoubleValue() = 0;
  virtual CefString GetStringValue() = 0;

  virtual bool HasValue(const CefString& key) = 0;
  virtual bool HasValue(int index) = 0;
  virtual bool DeleteValue(const CefString& key) = 0;
  virtual bool DeleteValue(int index) = 0;
  virtual CefRefPtr<CefV8Value> GetValue(const CefString& key) = 0;
  // An int argument picks this overload and a string the one above, so GetValue(0) reads element 0
  // and GetValue("0") goes by name.
  virtual CefRefPtr<CefV8Value> GetValue(int index) = 0;
  virtual bool SetValue(const CefString& key,
                        CefRefPtr<CefV8Value> value,
                        PropertyAttribute attribute) = 0;
  virtual bool SetValue(int index, CefRefPtr<CefV8Value> value) = 0;
  // Registers |key| with the accessor given to CreateObject.
  virtual bool SetValue(const CefString& key, PropertyAttribute attribute) = 0;
  // Integer keys are delivered as strings too, so index 2 appears as "2".
  virtual bool GetKeys(std::vector<CefString>& keys) = 0;
  virtual int GetArrayLength() = 0;

  virtual CefString GetFunctionName() = 0;
  // Null for a function that was defined by script and not by CreateFunction.
  virtual CefRefPtr<CefV8Handler> GetFunctionHandler() = 0;
  // |object| becomes this inside the function, and null stands for the global object. A null
  // result means the call failed or threw, unlike a function returning undefined, which yields a
  // value.
  virtual CefRefPtr<CefV8Value> ExecuteFunction(
      CefRefPtr<CefV8Value> object,
      const CefV8ValueList& arguments) = 0;
  // Runs the function in |context| instead of the current one, which suits a callback stored
  // earlier and called once its original context is no longer entered.
  virtual CefRefPtr<CefV8Value> ExecuteFunctionWithContext(
      CefRefPtr<CefV8Context> context,
      CefRefPtr<CefV8Value> object,
      const CefV8ValueList& arguments) = 0;
};

#endif  // CEF_INCLUDE_CEF_V8_H_
