// The stand-in's script values and contexts as CEF's renderer has them: objects belong to their context and
// need one current, fixed properties stay as V8 answers for them, accessors see their names, functions run in
// their own context.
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

// As V8 answers CEF's calls: an assignment (SetValue without attributes) is v8::Object::Set, which a
// read-only property ignores while still answering true; SetValue with attributes is DefineOwnProperty,
// which a property that cannot be deleted refuses (false) unless the definition keeps it as it is; and
// DeleteValue is v8::Object::Delete, false for a property that cannot be deleted.
TEST(CefV8, FixedPropertiesStayAsV8AnswersForThem) {
  constexpr auto kNone = V8_PROPERTY_ATTRIBUTE_NONE;
  constexpr auto kReadOnly = V8_PROPERTY_ATTRIBUTE_READONLY;
  constexpr auto kDontDelete = V8_PROPERTY_ATTRIBUTE_DONTDELETE;
  constexpr auto kFixed = static_cast<cef_v8_propertyattribute_t>(kReadOnly | kDontDelete);
  enum class Op { kSet, kDelete };
  struct Case {
    const char* what;
    cef_v8_propertyattribute_t defined;  // the property's attributes, value 1
    Op op;
    cef_v8_propertyattribute_t attribute;  // SetValue's, value 2 (or 1 with `same`)
    bool same;
    bool answer;
    int after;  // the value afterwards; 0: no such property
  };
  const Case cases[] = {
      {"assign free", kNone, Op::kSet, kNone, false, true, 2},
      {"assign read-only", kReadOnly, Op::kSet, kNone, false, true, 1},
      {"assign fixed", kFixed, Op::kSet, kNone, false, true, 1},
      {"assign undeletable", kDontDelete, Op::kSet, kNone, false, true, 2},
      {"redefine read-only", kReadOnly, Op::kSet, kReadOnly, false, true, 2},
      {"redefine fixed", kFixed, Op::kSet, kFixed, false, false, 1},
      {"redefine fixed as deletable", kFixed, Op::kSet, kReadOnly, false, false, 1},
      {"redefine fixed unchanged", kFixed, Op::kSet, kFixed, true, true, 1},
      {"redefine undeletable writable", kDontDelete, Op::kSet, kDontDelete, false, true, 2},
      {"redefine undeletable deletable", kDontDelete, Op::kSet, kReadOnly, false, false, 1},
      {"delete free", kNone, Op::kDelete, kNone, false, true, 0},
      {"delete read-only", kReadOnly, Op::kDelete, kNone, false, true, 0},
      {"delete undeletable", kDontDelete, Op::kDelete, kNone, false, false, 1},
      {"delete fixed", kFixed, Op::kDelete, kNone, false, false, 1},
  };
  CefRefPtr<CefV8Context> context = cef_standin_test::CreateV8Context(nullptr, nullptr);
  ASSERT_TRUE(context->Enter());
  CefRefPtr<CefV8Value> global = context->GetGlobal();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CefRefPtr<CefV8Value> object = CefV8Value::CreateObject(nullptr, nullptr);
    ASSERT_TRUE(object->SetValue("p", CefV8Value::CreateInt(1), c.defined));
    const bool answer = c.op == Op::kDelete
                            ? object->DeleteValue("p")
                            : object->SetValue("p", CefV8Value::CreateInt(c.same ? 1 : 2), c.attribute);
    EXPECT_EQ(answer, c.answer);
    EXPECT_EQ(object->HasValue("p"), c.after != 0);
    if (c.after != 0) EXPECT_EQ(object->GetValue("p")->GetIntValue(), c.after);
  }
  // An absent property is deleted without complaint.
  EXPECT_TRUE(global->DeleteValue("never-there"));
  EXPECT_TRUE(global->GetValue("never-there")->IsUndefined());
  context->Exit();
}

TEST(CefV8, AccessorsServeTheirRegisteredNames) {
  CefRefPtr<CefV8Context> context = cef_standin_test::CreateV8Context(nullptr, nullptr);
  ASSERT_TRUE(context->Enter());
  CefRefPtr<Counter> counter = new Counter();
  CefRefPtr<CefV8Value> object = CefV8Value::CreateObject(counter, nullptr);
  EXPECT_FALSE(CefV8Value::CreateObject(nullptr, nullptr)->SetValue("n", V8_PROPERTY_ATTRIBUTE_NONE));
  ASSERT_TRUE(object->SetValue("n", V8_PROPERTY_ATTRIBUTE_NONE));
  EXPECT_TRUE(object->SetValue("n", CefV8Value::CreateInt(5), V8_PROPERTY_ATTRIBUTE_NONE));
  EXPECT_EQ(counter->value, 5);
  EXPECT_EQ(object->GetValue("n")->GetStringValue().ToString(), "n=5");
  // A read-only accessor ignores the assignment, which still answers true (CEF's own test asserts it).
  ASSERT_TRUE(object->SetValue("ro", V8_PROPERTY_ATTRIBUTE_READONLY));
  EXPECT_TRUE(object->SetValue("ro", CefV8Value::CreateInt(9), V8_PROPERTY_ATTRIBUTE_NONE));
  EXPECT_EQ(counter->value, 5);
  // A property that cannot be deleted does not become an accessor.
  ASSERT_TRUE(object->SetValue("fixed", CefV8Value::CreateInt(1), V8_PROPERTY_ATTRIBUTE_DONTDELETE));
  EXPECT_FALSE(object->SetValue("fixed", V8_PROPERTY_ATTRIBUTE_NONE));
  EXPECT_EQ(object->GetValue("fixed")->GetIntValue(), 1);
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
