// The stand-in's script values and contexts as CEF's renderer has them: objects belong to their context and
// need one current, fixed properties stay, accessors see their names, functions run in their own context.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "include/cef_v8.h"
#include "include/test/cef_standin_test.h"

namespace {

// Notes each call as name/argument count, so "f" with one argument gives "f/1". The fixed answer 7
// lets a test see that the result travelled back to the caller.
class Recorder : public CefV8Handler {
 public:
  bool Execute(const CefString& name, CefRefPtr<CefV8Value>, const CefV8ValueList& arguments,
               CefRefPtr<CefV8Value>& retval, CefString&) override {
    // Kept so the test can compare it after the call, when this context is no longer current.
    current = CefV8Context::GetCurrentContext();
    calls.push_back(name.ToString() + "/" + std::to_string(arguments.size()));
    retval = CefV8Value::CreateInt(7);
    return true;
  }
  CefRefPtr<CefV8Context> current;
  std::vector<std::string> calls;
  IMPLEMENT_REFCOUNTING(Recorder);
};

// Get and Set share one int, and Get puts the property name into its answer, so a test sees both
// which name was asked for and what Set stored.
class Counter : public CefV8Accessor {
 public:
  bool Get(const CefString& name, const CefRefPtr<CefV8Value>, CefRefPtr<CefV8Value>& retval,
           CefString&) override {
    retval = CefV8Value::CreateString(name.ToString() + "=" + std::to_string(value));
    return true;
  }
  bool Set(const CefString&, const CefRefPtr<CefV8Value>, const CefRefPtr<CefV8Value> v, CefString&) override {
    value = v->GetIntValue();
    return true;
  }
  int value = 0;
  IMPLEMENT_REFCOUNTING(Counter);
};

TEST(CefV8, ObjectsNeedACurrentContextAndDieWithIt) {
  CefRefPtr<CefV8Context> context = cef_standin_test::CreateV8Context(nullptr, nullptr);
  // The context exists but has not been entered, so both factories answer null.
  EXPECT_FALSE(CefV8Value::CreateObject(nullptr, nullptr));
  EXPECT_FALSE(CefV8Value::CreateFunction("f", new Recorder()));
  ASSERT_TRUE(context->Enter());
  CefRefPtr<CefV8Value> object = CefV8Value::CreateObject(nullptr, nullptr);
  ASSERT_TRUE(object);
  EXPECT_TRUE(object->SetValue("a", CefV8Value::CreateInt(1), V8_PROPERTY_ATTRIBUTE_NONE));
  context->GetGlobal()->SetValue("o", object, V8_PROPERTY_ATTRIBUTE_NONE);
  ASSERT_TRUE(context->Exit());
  // Outside a context the object answers nothing.
  EXPECT_FALSE(object->GetValue("a"));
  // Releasing the context also invalidates the handles the test still holds: the context and the
  // object made in it.
  cef_standin_test::ReleaseV8Context(context);
  EXPECT_FALSE(context->IsValid());
  EXPECT_FALSE(context->Enter());
  EXPECT_FALSE(object->IsValid());
  EXPECT_TRUE(CefV8Value::CreateInt(3)->IsValid());  // Primitives belong to no context.
  CefRefPtr<CefV8Context> other = cef_standin_test::CreateV8Context(nullptr, nullptr);
  // Entering another context does not revive the object: it can neither be read there nor stored
  // in that context's global.
  ASSERT_TRUE(other->Enter());
  EXPECT_FALSE(object->GetValue("a"));
  EXPECT_FALSE(other->GetGlobal()->SetValue("o", object, V8_PROPERTY_ATTRIBUTE_NONE));
  other->Exit();
}

TEST(CefV8, FixedPropertiesStayAndTheAnswerIsStillTrue) {
  CefRefPtr<CefV8Context> context = cef_standin_test::CreateV8Context(nullptr, nullptr);
  ASSERT_TRUE(context->Enter());
  CefRefPtr<CefV8Value> global = context->GetGlobal();
  global->SetValue("ro", CefV8Value::CreateInt(1), V8_PROPERTY_ATTRIBUTE_READONLY);
  global->SetValue("dd", CefV8Value::CreateInt(2), V8_PROPERTY_ATTRIBUTE_DONTDELETE);
  global->SetValue("free", CefV8Value::CreateInt(3), V8_PROPERTY_ATTRIBUTE_NONE);
  // The write answers true although ro keeps 1 and never becomes 9, so the result alone does not
  // tell whether a value was stored.
  EXPECT_TRUE(global->SetValue("ro", CefV8Value::CreateInt(9), V8_PROPERTY_ATTRIBUTE_NONE));
  EXPECT_EQ(global->GetValue("ro")->GetIntValue(), 1);
  // dd survives a delete that answers true. free, set without attributes, really goes and then
  // reads as an undefined value, not a null pointer.
  EXPECT_TRUE(global->DeleteValue("dd"));
  EXPECT_TRUE(global->HasValue("dd"));
  EXPECT_TRUE(global->DeleteValue("free"));
  EXPECT_FALSE(global->HasValue("free"));
  EXPECT_TRUE(global->GetValue("free")->IsUndefined());
  context->Exit();
}

TEST(CefV8, AccessorsServeTheirRegisteredNames) {
  CefRefPtr<CefV8Context> context = cef_standin_test::CreateV8Context(nullptr, nullptr);
  ASSERT_TRUE(context->Enter());
  CefRefPtr<Counter> counter = new Counter();
  CefRefPtr<CefV8Value> object = CefV8Value::CreateObject(counter, nullptr);
  // This overload carries no value: it registers a name for the accessor, and an object made
  // without an accessor refuses it.
  EXPECT_FALSE(CefV8Value::CreateObject(nullptr, nullptr)->SetValue("n", V8_PROPERTY_ATTRIBUTE_NONE));
  ASSERT_TRUE(object->SetValue("n", V8_PROPERTY_ATTRIBUTE_NONE));
  // With n registered, the write goes to Counter::Set and the read to Counter::Get: 5 is stored
  // and comes back as "n=5".
  EXPECT_TRUE(object->SetValue("n", CefV8Value::CreateInt(5), V8_PROPERTY_ATTRIBUTE_NONE));
  EXPECT_EQ(counter->value, 5);
  EXPECT_EQ(object->GetValue("n")->GetStringValue().ToString(), "n=5");
  context->Exit();
}

TEST(CefV8, FunctionsRunInTheirOwnContextAndNeedOneToBeCalled) {
  CefRefPtr<CefV8Context> page = cef_standin_test::CreateV8Context(nullptr, nullptr);
  CefRefPtr<CefV8Context> caller = cef_standin_test::CreateV8Context(nullptr, nullptr);
  CefRefPtr<Recorder> recorder = new Recorder();
  ASSERT_TRUE(page->Enter());
  // Ties the function to page, the context current at its creation.
  CefRefPtr<CefV8Value> function = CefV8Value::CreateFunction("f", recorder);
  page->Exit();
  EXPECT_FALSE(function->ExecuteFunction(nullptr, {}));  // No current context.
  // caller is current for the call, yet Execute must see page; two separate contexts make the
  // difference visible.
  ASSERT_TRUE(caller->Enter());
  CefRefPtr<CefV8Value> result = function->ExecuteFunction(nullptr, {CefV8Value::CreateBool(true)});
  caller->Exit();
  ASSERT_TRUE(result);
  EXPECT_EQ(result->GetIntValue(), 7);
  EXPECT_EQ(recorder->calls, std::vector<std::string>{"f/1"});
  EXPECT_TRUE(recorder->current->IsSame(page));
  // Drops the recorder's own reference to page before that context is released.
  recorder->current = nullptr;
  cef_standin_test::ReleaseV8Context(page);
  // A current context is not enough once the function's own context is gone.
  ASSERT_TRUE(caller->Enter());
  EXPECT_FALSE(function->ExecuteFunction(nullptr, {}));
  caller->Exit();
}

}  // namespace
