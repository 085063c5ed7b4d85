// Follows libcef/renderer/content_renderer_client.cc (the render thread and
// OnWebKitInitialized), browser_impl.cc and frame_impl.cc (the renderer's
// CefBrowser and CefFrame: no host, process messages to PID_BROWSER),
// render_frame_observer.cc (contexts created and released per document) and
// the delivery of process messages on the render thread.
#include "libcef/renderer_process.h"

#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include "include/base/cef_callback.h"
#include "include/cef_parser.h"
#include "include/wrapper/cef_closure_task.h"
#include "libcef/notify.h"
#include "libcef/process_message_impl.h"
#include "libcef/record.h"
#include "libcef/renderer_channel.h"
#include "libcef/renderer_host.h"
#include "libcef/ui_task_runner.h"
#include "libcef/v8_impl.h"

namespace cef_standin {
namespace {

// Runs the renderer's side of the channel: RunRendererProcess reads JSON messages from the browser
// process and replays them, in order, as callbacks on the application's CefRenderProcessHandler.
// Channel callbacks do no work themselves; they post tasks to the runner, so browsers, frames,
// contexts and caches change on the one thread that runs the loop and need no lock. The lock at
// the top guards just the pointer to the running renderer, which other threads go through to post
// tasks or send. A message is dispatched by its "kind" in Handle, and answers and process messages
// go back through the same channel. Shutdown starts when the channel closes, which quits the loop
// and releases what is left.
class RendererProcess;

// Shared by threads that use the pointer, exclusive for setting and clearing it. Holding it shared
// also keeps the renderer alive, because RunRendererProcess must take it exclusively before it
// deletes the object.
std::shared_mutex g_renderer_lock;
RendererProcess* g_renderer = nullptr;  // Guarded by |g_renderer_lock|.

class RendererBrowser;

// One frame object serves its browser for life. A navigation replaces its URL, document id and
// context, so a CefFrame the application keeps shows whichever document is current.
class RendererFrame : public CefFrame {
 public:
  RendererFrame(RendererBrowser* browser, std::string identifier)
      : browser_(browser), identifier_(std::move(identifier)) {}

  // Renderer thread.
  void Detach() { browser_ = nullptr; }
  const std::string& url() const { return url_; }
  void set_url(const std::string& url) { url_ = url; }
  CefRefPtr<CefV8ContextImpl> context() const { return context_; }
  void set_context(CefRefPtr<CefV8ContextImpl> context) { context_ = context; }
  int document() const { return document_; }
  void set_document(int document) { document_ = document; }

  // CefFrame methods:
  bool IsValid() override { return browser_ != nullptr; }
  // The editing, loading and source methods do nothing here; documents change through the
  // channel's "commit" and "restore" messages.
  void Undo() override {}
  void Redo() override {}
  void Cut() override {}
  void Copy() override {}
  void Paste() override {}
  void PasteAndMatchStyle() override {}
  void Delete() override {}
  void SelectAll() override {}
  void ViewSource() override {}
  void GetSource(CefRefPtr<CefStringVisitor>) override {}
  void GetText(CefRefPtr<CefStringVisitor>) override {}
  void LoadRequest(CefRefPtr<CefRequest>) override {}
  void LoadURL(const CefString&) override {}
  void ExecuteJavaScript(const CefString& code, const CefString& script_url,
                         int start_line) override;
  bool IsMain() override { return true; }
  bool IsFocused() override { return true; }
  CefString GetName() override { return CefString(); }
  CefString GetIdentifier() override { return identifier_; }
  CefRefPtr<CefFrame> GetParent() override { return nullptr; }
  CefString GetURL() override { return url_; }
  CefRefPtr<CefBrowser> GetBrowser() override;
  // The main world's context of the current document.
  CefRefPtr<CefV8Context> GetV8Context() override { return context_.get(); }
  void VisitDOM(CefRefPtr<CefDOMVisitor>) override {}
  void SendProcessMessage(CefProcessId target_process,
                          CefRefPtr<CefProcessMessage> message) override;

 private:
  // A raw pointer, since the browser holds a counted reference to this frame and a second one back
  // would keep both alive forever. The application may hold the frame longer than the browser
  // lives, so Detach has to run before the browser goes.
  RendererBrowser* browser_;  // Owns this frame; null once destroyed.
  const std::string identifier_;
  std::string url_;
  CefRefPtr<CefV8ContextImpl> context_;
  // Also the key under which the document is put in the cache when it is left.
  int document_ = 0;  // The browser process's id of the current document.

  IMPLEMENT_REFCOUNTING(RendererFrame);
};

class RendererBrowser : public CefBrowser {
 public:
  RendererBrowser(int id, bool is_popup)
      : id_(id), is_popup_(is_popup),
        main_frame_(new RendererFrame(this, std::to_string(id) + "-main")) {}

  CefRefPtr<RendererFrame> main_frame() const { return main_frame_; }
  // Documents in the back/forward cache, by id: frozen, their contexts kept.
  struct CachedDocument {
    std::string url;
    CefRefPtr<CefV8ContextImpl> context;
  };
  // Handed out by reference: RendererProcess adds and removes entries directly. An entry that is
  // removed without being restored must have its context released, or the handler misses
  // OnContextReleased.
  std::map<int, CachedDocument>& cached() { return cached_; }
  // Last step of a browser's life. The order matters to callers: callbacks that need
  // frame->GetBrowser() or IsValid() have to be made before this.
  void Destroyed() {
    valid_ = false;
    main_frame_->Detach();
  }

  // CefBrowser methods (the renderer's: no host):
  bool IsValid() override { return valid_; }
  CefRefPtr<CefBrowserHost> GetHost() override { return nullptr; }
  bool CanGoBack() override { return false; }
  void GoBack() override {}
  bool CanGoForward() override { return false; }
  void GoForward() override {}
  bool IsLoading() override { return false; }
  void Reload() override {}
  void ReloadIgnoreCache() override {}
  void StopLoad() override {}
  int GetIdentifier() override { return id_; }
  // Compares ids, not pointers, so another wrapper of the same browser matches too.
  bool IsSame(CefRefPtr<CefBrowser> that) override {
    return that && that->GetIdentifier() == id_;
  }
  bool IsPopup() override { return is_popup_; }
  // False before the first commit and again once the current context has been released.
  bool HasDocument() override { return main_frame_->context() != nullptr; }
  CefRefPtr<CefFrame> GetMainFrame() override { return main_frame_.get(); }
  CefRefPtr<CefFrame> GetFocusedFrame() override { return main_frame_.get(); }
  CefRefPtr<CefFrame> GetFrameByIdentifier(const CefString& id) override {
    return id == main_frame_->GetIdentifier() ? main_frame_.get() : nullptr;
  }
  // The main frame has the empty name, in line with GetFrameNames; a non-empty name finds nothing.
  CefRefPtr<CefFrame> GetFrameByName(const CefString& name) override {
    return name.empty() ? main_frame_.get() : nullptr;
  }
  size_t GetFrameCount() override { return 1; }
  void GetFrameIdentifiers(std::vector<CefString>& ids) override {
    ids.push_back(main_frame_->GetIdentifier());
  }
  void GetFrameNames(std::vector<CefString>& names) override {
    names.push_back(CefString());
  }

 private:
  const int id_;
  const bool is_popup_;
  bool valid_ = true;
  const CefRefPtr<RendererFrame> main_frame_;
  std::map<int, CachedDocument> cached_;

  IMPLEMENT_REFCOUNTING(RendererBrowser);
};

// A function of the page's own script: its calls are recorded.
class PageFunction : public CefV8Handler {
 public:
  PageFunction(int browser_id, std::string label)
      : browser_id_(browser_id), label_(std::move(label)) {}

  bool Execute(const CefString& /*name*/, CefRefPtr<CefV8Value> /*object*/,
               const CefV8ValueList& arguments, CefRefPtr<CefV8Value>& /*retval*/,
               CefString& /*exception*/) override;

 private:
  const int browser_id_;
  const std::string label_;

  IMPLEMENT_REFCOUNTING(PageFunction);
};

// Turns a V8 value into what tests can compare. Values without a JSON form become an object with a
// "$" key: undefined gives {"$undefined": true}, a function foo gives {"$function": "foo"}.
// Contents of objects and arrays are not copied; both end as {"$object": true}.
nlohmann::json V8ToJson(CefRefPtr<CefV8Value> value) {
  // A null pointer is how ExecuteFunction reports a call that threw. A path that PageStep cannot
  // resolve gives a null pointer as well and so reads the same.
  if (!value)
    return {{"$exception", true}};
  if (value->IsUndefined())
    return {{"$undefined", true}};
  if (value->IsNull())
    return nullptr;
  if (value->IsBool())
    return value->GetBoolValue();
  // Before the double test, so a number that counts as both is written as a JSON integer.
  if (value->IsInt())
    return value->GetIntValue();
  if (value->IsDouble())
    return value->GetDoubleValue();
  if (value->IsString())
    return value->GetStringValue().ToString();
  // Before the fallback, because a function is an object too.
  if (value->IsFunction())
    return {{"$function", value->GetFunctionName().ToString()}};
  return {{"$object", true}};
}

bool PageFunction::Execute(const CefString&, CefRefPtr<CefV8Value>,
                           const CefV8ValueList& arguments,
                           CefRefPtr<CefV8Value>&, CefString&) {
  nlohmann::json list = nlohmann::json::array();
  for (const auto& argument : arguments)
    list.push_back(V8ToJson(argument));
  RecordCall("CefStandin::PageFunctionCalled",
             {{"browser_id", browser_id_}, {"label", label_},
              {"arguments", list}});
  // True marks the call as handled; no return value is set and no exception is raised.
  return true;
}

// Owns the renderer's state: the task runner, the application's handler and the browsers by id.
// Built and deleted by RunRendererProcess on the thread that runs the loop.
class RendererProcess {
 public:
  RendererProcess(CefRefPtr<CefApp> app,
                  std::shared_ptr<RendererChannel> channel)
      : channel_(std::move(channel)) {
    // The handler is asked for once and kept. Without an application, or when it returns none,
    // |handler_| stays null and the callbacks are skipped, while contexts are still created,
    // cached and released.
    if (app)
      handler_ = Notify([&] { return app->GetRenderProcessHandler(); });
  }

  UiTaskRunner& runner() { return runner_; }
  RendererChannel& channel() { return *channel_; }
  CefRefPtr<CefRenderProcessHandler> handler() const { return handler_; }

  // Renderer thread.
  void Handle(const nlohmann::json& message);
  void Close();

 private:
  // Null for an id that was not created or is already destroyed. Callers drop such messages,
  // except "page", which still has to answer.
  CefRefPtr<RendererBrowser> Find(int id) {
    auto it = browsers_.find(id);
    return it == browsers_.end() ? nullptr : it->second;
  }
  void ReleaseDocument(CefRefPtr<RendererBrowser> browser);
  // The current document goes: kept in the cache with |keep|, else released.
  void LeaveDocument(CefRefPtr<RendererBrowser> browser, bool keep);
  void ReleaseContext(CefRefPtr<RendererBrowser> browser,
                      CefRefPtr<CefV8ContextImpl> context);
  void ReleaseCached(CefRefPtr<RendererBrowser> browser);
  nlohmann::json PageStep(const nlohmann::json& step);

  UiTaskRunner runner_;  // TID_RENDERER: this thread.
  const std::shared_ptr<RendererChannel> channel_;
  CefRefPtr<CefRenderProcessHandler> handler_;
  std::map<int, CefRefPtr<RendererBrowser>> browsers_;
};

void RendererFrame::ExecuteJavaScript(const CefString& code,
                                      const CefString& script_url,
                                      int start_line) {
  // The script is recorded, not run. A detached frame has no browser left to ask, so it records id
  // 0.
  RecordCall("CefFrame::ExecuteJavaScript",
             {{"browser_id", browser_ ? browser_->GetIdentifier() : 0},
              {"frame_identifier", identifier_},
              {"code", code.ToString()},
              {"script_url", script_url.ToString()},
              {"start_line", start_line},
              {"process", "renderer"}});
}

CefRefPtr<CefBrowser> RendererFrame::GetBrowser() {
  return browser_;
}

void RendererFrame::SendProcessMessage(CefProcessId target_process,
                                       CefRefPtr<CefProcessMessage> message) {
  // From a renderer only the browser process can be reached.
  if (!message || !message->IsValid() || target_process != PID_BROWSER ||
      !browser_)
    return;
  // Must come before TakeArgumentList below, which takes the arguments out of the message.
  nlohmann::json json = ProcessMessageToJson(message);
  RecordCall("CefFrame::SendProcessMessage",
             {{"browser_id", browser_->GetIdentifier()},
              {"frame_identifier", identifier_},
              {"target_process", "PID_BROWSER"},
              {"name", json["name"]},
              {"arguments", json["arguments"]}});
  // As CEF does, sending takes the arguments and so invalidates the message.
  static_cast<CefProcessMessageImpl*>(message.get())->TakeArgumentList();
  json["kind"] = "process_message";
  json["browser_id"] = browser_->GetIdentifier();
  json["frame_id"] = identifier_;
  // Held across Send so that the renderer cannot be deleted meanwhile. Once the pointer is cleared
  // the message is dropped without notice, though it has already been recorded and invalidated.
  std::shared_lock<std::shared_mutex> lock(g_renderer_lock);
  if (g_renderer)
    g_renderer->channel().Send(json);
}

// Runs as a task of the runner, one message at a time. Missing fields fall back to defaults, an
// unknown kind is ignored, and the frame is taken from the browser id alone.
void RendererProcess::Handle(const nlohmann::json& message) {
  const std::string kind = message.value("kind", "");
  const int browser_id = message.value("browser_id", 0);
  if (kind == "browser_created") {
    CefRefPtr<RendererBrowser> browser =
        new RendererBrowser(browser_id, message.value("is_popup", false));
    browsers_[browser_id] = browser;
    // Stays null when the message has no "extra_info" object, and the handler then receives null.
    // Otherwise the JSON is dumped to text and parsed again, to turn it into a CEF dictionary.
    CefRefPtr<CefDictionaryValue> extra_info;
    if (message.contains("extra_info") && message["extra_info"].is_object()) {
      CefRefPtr<CefValue> parsed =
          CefParseJSON(message["extra_info"].dump(), JSON_PARSER_RFC);
      if (parsed && parsed->GetType() == VTYPE_DICTIONARY)
        extra_info = parsed->GetDictionary();
    }
    if (handler_)
      Notify([&] { handler_->OnBrowserCreated(browser.get(), extra_info); });
  } else if (kind == "commit") {
    CefRefPtr<RendererBrowser> browser = Find(browser_id);
    if (!browser)
      return;
    // Must run before the frame gets its new URL and id, because it files the old document under
    // the frame's present values. Going from document 1 to 2 with |keep_previous| caches 1; after
    // set_document(2) the old context would be filed under 2.
    LeaveDocument(browser, message.value("keep_previous", false));
    CefRefPtr<RendererFrame> frame = browser->main_frame();
    frame->set_url(message.value("url", ""));
    frame->set_document(message.value("document_id", 0));
    CefRefPtr<CefV8ContextImpl> context =
        new CefV8ContextImpl(browser.get(), frame.get(), true);
    // Set before OnContextCreated, so a handler calling GetV8Context() on the frame gets the
    // context it is being told about.
    frame->set_context(context);
    if (handler_) {
      // Inside the new context's scope, as CEF calls it.
      context->Enter();
      Notify([&] {
        handler_->OnContextCreated(browser.get(), frame.get(), context.get());
      });
      context->Exit();
    }
  } else if (kind == "restore") {
    // A page back from the back/forward cache keeps its context: no
    // OnContextCreated (render_frame_observer.cc sees no new script context).
    CefRefPtr<RendererBrowser> browser = Find(browser_id);
    if (!browser)
      return;
    // A document that is not in the cache leaves the current one untouched.
    auto it = browser->cached().find(message.value("document_id", 0));
    if (it == browser->cached().end())
      return;
    // A copy, because erasing the entry destroys it; the copy's reference keeps the context alive
    // in between. With 2 current and 1 cached, restoring 1 with |keep_previous| takes the cache
    // from {1} through {} to {2}. The URL comes from the cache entry, not from the message.
    const RendererBrowser::CachedDocument restored = it->second;
    browser->cached().erase(it);
    LeaveDocument(browser, message.value("keep_previous", false));
    CefRefPtr<RendererFrame> frame = browser->main_frame();
    frame->set_url(restored.url);
    frame->set_document(message.value("document_id", 0));
    frame->set_context(restored.context);
  } else if (kind == "evict") {
    CefRefPtr<RendererBrowser> browser = Find(browser_id);
    if (!browser || !message.contains("document_ids"))
      return;
    for (const auto& id : message["document_ids"]) {
      auto it = browser->cached().find(id.get<int>());
      if (it == browser->cached().end())
        continue;
      // This reference keeps the context alive past the erase, for the callback and the release.
      // Ids not in the cache are skipped, so a repeated id does no harm.
      CefRefPtr<CefV8ContextImpl> context = it->second.context;
      browser->cached().erase(it);
      ReleaseContext(browser, context);
    }
  } else if (kind == "browser_destroyed") {
    CefRefPtr<RendererBrowser> browser = Find(browser_id);
    if (!browser)
      return;
    // Contexts go first, then OnBrowserDestroyed, then Destroyed(). During all these callbacks the
    // browser is still valid and its frame still attached. The local reference keeps the browser
    // alive after it leaves the map.
    ReleaseDocument(browser);
    ReleaseCached(browser);
    if (handler_)
      Notify([&] { handler_->OnBrowserDestroyed(browser.get()); });
    browser->Destroyed();
    browsers_.erase(browser_id);
  } else if (kind == "process_message") {
    CefRefPtr<RendererBrowser> browser = Find(browser_id);
    CefRefPtr<CefProcessMessage> received = ProcessMessageFromJson(message);
    if (!browser || !received || !handler_)
      return;
    Notify([&] {
      return handler_->OnProcessMessageReceived(
          browser.get(), browser->main_frame().get(), PID_BROWSER, received);
    });
  } else if (kind == "page") {
    // The default answer covers an unknown browser, a browser without a document and a context
    // that cannot be entered. An answer is sent in those cases too, since PageRequest would
    // otherwise wait for its whole timeout.
    nlohmann::json answer = {{"error", "no document"}};
    CefRefPtr<RendererBrowser> browser = Find(browser_id);
    CefRefPtr<CefV8ContextImpl> context =
        browser ? browser->main_frame()->context() : nullptr;
    if (context && context->Enter()) {
      answer = PageStep(message);
      context->Exit();
    }
    // The request id is returned unchanged, so the waiting side can match the answer to its
    // request.
    channel_->Send({{"kind", "page_answer"},
                    {"request_id", message.value("request_id", 0)},
                    {"answer", answer}});
  }
}

// Releases the current document's context, if any; a second call finds none and does nothing. The
// URL and document id stay until the next document sets them.
void RendererProcess::ReleaseDocument(CefRefPtr<RendererBrowser> browser) {
  CefRefPtr<RendererFrame> frame = browser->main_frame();
  CefRefPtr<CefV8ContextImpl> context = frame->context();
  if (!context)
    return;
  // Cleared before the callback: in OnContextReleased the frame no longer offers this context,
  // which the handler gets as an argument instead.
  frame->set_context(nullptr);
  ReleaseContext(browser, context);
}

// With |keep| the context moves to the cache still alive, so OnContextReleased is not called now
// but on eviction or when the browser ends. A frame without a context has nothing to cache and
// takes the release path.
void RendererProcess::LeaveDocument(CefRefPtr<RendererBrowser> browser,
                                    bool keep) {
  CefRefPtr<RendererFrame> frame = browser->main_frame();
  if (!keep || !frame->context()) {
    ReleaseDocument(browser);
    return;
  }
  browser->cached()[frame->document()] = {frame->url(), frame->context()};
  frame->set_context(nullptr);
}

// The callback comes first, while the context can still be used; ReleaseContext() then ends it.
// Callers have already taken the context out of the frame or the cache, so it is not released
// twice.
void RendererProcess::ReleaseContext(CefRefPtr<RendererBrowser> browser,
                                     CefRefPtr<CefV8ContextImpl> context) {
  if (handler_) {
    Notify([&] {
      handler_->OnContextReleased(browser.get(), browser->main_frame().get(),
                                  context.get());
    });
  }
  context->ReleaseContext();
}

void RendererProcess::ReleaseCached(CefRefPtr<RendererBrowser> browser) {
  std::map<int, RendererBrowser::CachedDocument> cached;
  // Swapped out first, so the callbacks see an empty cache and cannot disturb the loop. Contexts
  // are released in ascending order of document id.
  cached.swap(browser->cached());
  for (auto& [id, document] : cached)
    ReleaseContext(browser, document.context);
}

// One step of page script, inside the page's context.
nlohmann::json RendererProcess::PageStep(const nlohmann::json& step) {
  // Needs a current context: the "page" branch enters the page's context before calling this and
  // leaves it afterwards.
  CefRefPtr<CefV8Context> context = CefV8Context::GetCurrentContext();
  const int browser_id = step.value("browser_id", 0);
  CefRefPtr<CefV8Value> global = context->GetGlobal();
  // A dotted path from the global object; |parent| gets the last object.
  auto resolve = [&](const std::string& path, CefRefPtr<CefV8Value>* parent,
                     std::string* last) -> CefRefPtr<CefV8Value> {
    CefRefPtr<CefV8Value> object = global;
    size_t start = 0;
    for (;;) {
      const size_t dot = path.find('.', start);
      // On the last part |dot| is npos and the length is huge; substr cuts it at the end of the
      // string.
      const std::string name = path.substr(start, dot - start);
      if (parent)
        *parent = object;
      if (last)
        *last = name;
      CefRefPtr<CefV8Value> value = object ? object->GetValue(name) : nullptr;
      if (dot == std::string::npos)
        return value;
      object = value && value->IsObject() ? value : nullptr;
      start = dot + 1;
    }
  };
  // Builds a V8 value from its JSON description, the reverse of V8ToJson with some additions. It
  // is a std::function rather than |auto| because it calls itself for members and elements.
  std::function<CefRefPtr<CefV8Value>(const nlohmann::json&)> make =
      [&](const nlohmann::json& spec) -> CefRefPtr<CefV8Value> {
    if (spec.is_null())
      return CefV8Value::CreateNull();
    if (spec.is_boolean())
      return CefV8Value::CreateBool(spec.get<bool>());
    // Before is_number(), which is true for integers too: 3 becomes an int, 3.5 a double.
    if (spec.is_number_integer())
      return CefV8Value::CreateInt(spec.get<int32_t>());
    if (spec.is_number())
      return CefV8Value::CreateDouble(spec.get<double>());
    if (spec.is_string())
      return CefV8Value::CreateString(spec.get<std::string>());
    // The "$" keys are tested before plain objects, so an object holding one of them is read as a
    // marker and its other keys are ignored.
    if (spec.is_object() && spec.contains("$function")) {
      return CefV8Value::CreateFunction(
          spec["$function"].get<std::string>(),
          new PageFunction(browser_id, spec["$function"].get<std::string>()));
    }
    // Gives the value the page already has at that path, not a new one, so {"$ref": "app.send"}
    // passes the same function on.
    if (spec.is_object() && spec.contains("$ref"))
      return resolve(spec["$ref"].get<std::string>(), nullptr, nullptr);
    if (spec.is_object() && spec.contains("$undefined"))
      return CefV8Value::CreateUndefined();
    if (spec.is_object()) {
      CefRefPtr<CefV8Value> object = CefV8Value::CreateObject(nullptr, nullptr);
      for (const auto& [key, member] : spec.items())
        object->SetValue(key, make(member), V8_PROPERTY_ATTRIBUTE_NONE);
      return object;
    }
    // Only arrays are left at this point; elements keep their index.
    CefRefPtr<CefV8Value> array =
        CefV8Value::CreateArray(static_cast<int>(spec.size()));
    for (size_t i = 0; i < spec.size(); ++i)
      array->SetValue(static_cast<int>(i), make(spec[i]));
    return array;
  };

  if (step.contains("set")) {
    // var <name> = <value>;
    CefRefPtr<CefV8Value> parent;
    std::string name;
    resolve(step["set"].get<std::string>(), &parent, &name);
    // Objects on the way are not created: setting "a.b" without an object a leaves |parent| null
    // and answers false, and the value is then not even built.
    const bool set = parent && parent->SetValue(name, make(step["value"]),
                                                V8_PROPERTY_ATTRIBUTE_NONE);
    return {{"set", set}};
  }
  if (step.contains("describe")) {
    // typeof and Object.getOwnPropertyDescriptor.
    CefRefPtr<CefV8Value> parent;
    std::string name;
    CefRefPtr<CefV8Value> value =
        resolve(step["describe"].get<std::string>(), &parent, &name);
    cef_v8_propertyattribute_t attribute = V8_PROPERTY_ATTRIBUTE_NONE;
    // The attribute means something only for an own property, so "writable" and "configurable" are
    // false when |own| is. An own property with just the READONLY bit gives writable false,
    // configurable true.
    const bool own = GetV8PropertyAttribute(parent, name, &attribute);
    return {{"value", V8ToJson(value)},
            {"own", own},
            {"writable", own && !(attribute & V8_PROPERTY_ATTRIBUTE_READONLY)},
            {"configurable",
             own && !(attribute & V8_PROPERTY_ATTRIBUTE_DONTDELETE)}};
  }
  if (step.contains("call")) {
    // The object the function was found on becomes |this|, as in script: "app.send" runs with app
    // as receiver, "send" with the global object.
    CefRefPtr<CefV8Value> receiver;
    CefRefPtr<CefV8Value> function =
        resolve(step["call"].get<std::string>(), &receiver, nullptr);
    if (!function || !function->IsFunction())
      return {{"error", "not a function"}};
    CefV8ValueList arguments;
    if (step.contains("arguments")) {
      for (const auto& spec : step["arguments"])
        arguments.push_back(make(spec));
    }
    // A call that throws returns null, which V8ToJson reports as {"$exception": true}.
    return {{"result", V8ToJson(function->ExecuteFunction(receiver, arguments))}};
  }
  return {{"error", "unknown step"}};
}

// Ends browsers that are still open when the channel closes. Their contexts get OnContextReleased,
// but OnBrowserDestroyed is not called here. Destroyed() still matters, since the application may
// hold browsers or frames that must stop pointing at each other.
void RendererProcess::Close() {
  for (auto& [id, browser] : browsers_) {
    ReleaseDocument(browser);
    ReleaseCached(browser);
    browser->Destroyed();
  }
  browsers_.clear();
  handler_ = nullptr;
}

}  // namespace

int RunRendererProcess(CefRefPtr<CefApp> app,
                       CefRefPtr<CefCommandLine> command_line) {
  // The switch holds two decimal handle values with a comma between, for example "512,640".
  // Without a comma there is no channel, and the function returns before creating anything.
  const std::string handles =
      command_line->GetSwitchValue(kChannelSwitch).ToString();
  const size_t comma = handles.find(',');
  if (comma == std::string::npos)
    return 0;
  auto handle = [](const std::string& text) {
    // An empty part counts as 0, a null handle, as std::stoull would throw on empty text.
    return reinterpret_cast<HANDLE>(
        static_cast<uintptr_t>(std::stoull(text.empty() ? "0" : text)));
  };
  auto channel = std::make_shared<RendererChannel>(
      handle(handles.substr(0, comma)), handle(handles.substr(comma + 1)));

  auto* process = new RendererProcess(app, channel);
  {
    // Published before the channel starts: PostRendererTask finds the runner through this pointer,
    // and a message read earlier would be dropped.
    std::unique_lock<std::shared_mutex> lock(g_renderer_lock);
    g_renderer = process;
  }
  // Called before the loop runs, so the handler gets this ahead of OnBrowserCreated. Messages that
  // arrive meanwhile wait in the runner.
  if (CefRefPtr<CefRenderProcessHandler> handler = process->handler())
    Notify([&] { handler->OnWebKitInitialized(); });
  channel->Start(
      [](nlohmann::json message) {
        PostRendererTask(CefCreateClosureTask(base::BindOnce(
                             [](nlohmann::json m) {
                               std::shared_lock<std::shared_mutex> lock(
                                   g_renderer_lock);
                               RendererProcess* renderer = g_renderer;
                               // Released before Handle, because callbacks in it may send or post
                               // and so take this lock again, which std::shared_mutex does not
                               // allow on one thread. The pointer stays good without it: the
                               // renderer is deleted on this same thread, after the loop.
                               lock.unlock();
                               if (renderer)
                                 renderer->Handle(m);
                             },
                             std::move(message))),
                         0);
      },
      [] {
        // The browser process closed the channel or went away: the loop
        // ends, from a task on its own thread.
        PostRendererTask(CefCreateClosureTask(base::BindOnce([] {
                           std::shared_lock<std::shared_mutex> lock(
                               g_renderer_lock);
                           if (g_renderer)
                             g_renderer->runner().Quit();
                         })),
                         0);
      });

  process->runner().Run();
  // Done while the pointer is still set, so handlers told of released contexts can still send
  // messages and CurrentlyOnRenderer() still holds for them.
  process->Close();
  {
    // Waits for threads that hold the lock shared; later ones find null. Only after that may the
    // object be deleted.
    std::unique_lock<std::shared_mutex> lock(g_renderer_lock);
    g_renderer = nullptr;
  }
  // The local reference keeps the channel usable here, whatever the renderer object holds.
  channel->CloseWrite();
  delete process;
  return 0;
}

// Can be called from any thread, but not while holding the lock. Returns false when no renderer is
// running, and the task is then dropped.
bool PostRendererTask(CefRefPtr<CefTask> task, int64_t delay_ms) {
  std::shared_lock<std::shared_mutex> lock(g_renderer_lock);
  return g_renderer && g_renderer->runner().Post(std::move(task), delay_ms);
}

// False on every thread before the renderer is published and after it is cleared. With
// --single-process this tells the renderer's thread from the others of the same process.
bool CurrentlyOnRenderer() {
  std::shared_lock<std::shared_mutex> lock(g_renderer_lock);
  return g_renderer && g_renderer->runner().thread_id() == GetCurrentThreadId();
}

}  // namespace cef_standin
