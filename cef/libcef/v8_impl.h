// The renderer's script values and contexts, modelled without a script engine
// (as libcef/renderer/v8_impl.cc holds them around V8's handles): objects
// belong to the context that was current when they were made and are invalid
// once it is released; functions call their CefV8Handler with their own
// context current; object operations need a current context.
#ifndef CEF_LIBCEF_V8_IMPL_H_
#define CEF_LIBCEF_V8_IMPL_H_

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "include/cef_v8.h"

namespace cef_standin {

// Shared by a context and every object made in it; cleared at release.
struct V8ContextState {
  bool valid = true;
};

class CefV8ContextImpl : public CefV8Context {
 public:
  // |main_world| false: an isolated world of the frame (extension-like
  // scripts), which CEF reports through OnContextCreated as well.
  CefV8ContextImpl(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                   bool main_world);

  // The frame's document went away (CEF's CefV8ReleaseContext): the context
  // and its objects are invalid from here on.
  void ReleaseContext();
  bool main_world() const { return main_world_; }
  const std::shared_ptr<V8ContextState>& state() const { return state_; }

  // CefV8Context methods:
  CefRefPtr<CefTaskRunner> GetTaskRunner() override;
  bool IsValid() override { return state_->valid; }
  CefRefPtr<CefBrowser> GetBrowser() override;
  CefRefPtr<CefFrame> GetFrame() override;
  CefRefPtr<CefV8Value> GetGlobal() override;
  bool Enter() override;
  bool Exit() override;
  bool IsSame(CefRefPtr<CefV8Context> that) override;
  bool Eval(const CefString& code, const CefString& script_url, int start_line,
            CefRefPtr<CefV8Value>& retval,
            CefRefPtr<CefV8Exception>& exception) override;

 private:
  const std::shared_ptr<V8ContextState> state_;
  const bool main_world_;
  CefRefPtr<CefBrowser> browser_;
  CefRefPtr<CefFrame> frame_;
  CefRefPtr<CefV8Value> global_;

  IMPLEMENT_REFCOUNTING(CefV8ContextImpl);
};

// The innermost context current on this thread, or null.
CefRefPtr<CefV8ContextImpl> CurrentV8Context();

// The attributes |object| keeps for its own property |key|; false when it has
// no such property. Needs a current context.
bool GetV8PropertyAttribute(CefRefPtr<CefV8Value> object, const CefString& key,
                            cef_v8_propertyattribute_t* attribute);

}  // namespace cef_standin

#endif  // CEF_LIBCEF_V8_IMPL_H_
