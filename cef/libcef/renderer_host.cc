// Follows content's RenderProcessHostImpl and CEF's
// libcef/browser/browser_info_manager.cc (extra info to the renderer at
// browser creation) and libcef/browser/frame_host_impl.cc (process messages
// both ways, arriving on the UI thread).
#include "libcef/renderer_host.h"

#include <vector>

#include "include/cef_parser.h"
#include "include/wrapper/cef_closure_task.h"
#include "libcef/browser_impl.h"
#include "libcef/command_line_impl.h"
#include "libcef/engine.h"
#include "libcef/notify.h"
#include "libcef/process_message_impl.h"
#include "libcef/record.h"
#include "libcef/renderer_process.h"
#include "libcef/string_util.h"

namespace cef_standin {
namespace {

// Chromium's switch naming the executable of its sub-processes (what
// CefSettings.browser_subprocess_path sets).
constexpr char kBrowserSubprocessPathSwitch[] = "browser-subprocess-path";
// Chromium's switch that runs the renderer inside the browser process.
constexpr char kSingleProcessSwitch[] = "single-process";

// GetModuleFileNameW fills at most the given size and returns that size when the path was cut off,
// so a result equal to the buffer size means another round with twice the room: 260, then 520,
// then 1040. A result below the size is the full length without the terminator. A failing call
// returns 0 and so gives an empty path.
std::wstring ThisExecutable() {
  std::vector<wchar_t> path(MAX_PATH);
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(),
                                            static_cast<DWORD>(path.size()));
    if (length < path.size())
      return std::wstring(path.data(), length);
    path.resize(path.size() * 2);
  }
}

// The first source that is set wins: the settings field, then the switch on the global command
// line, then this same executable, which must then run the renderer itself when it sees the type
// switch.
std::wstring SubprocessPath(const CefSettings& settings) {
  const CefString configured(&settings.browser_subprocess_path);
  if (!configured.empty())
    return configured.ToWString();
  CefRefPtr<CefCommandLine> global = CefCommandLine::GetGlobalCommandLine();
  if (global && global->HasSwitch(kBrowserSubprocessPathSwitch))
    return global->GetSwitchValue(kBrowserSubprocessPathSwitch).ToWString();
  return ThisExecutable();
}

// Decimal text, which RunRendererProcess turns back with std::stoull. An inherited handle has the
// same value in the child as here, so the number alone is enough: 0x1A4 travels as "420".
std::string HandleValue(HANDLE handle) {
  return std::to_string(reinterpret_cast<uintptr_t>(handle));
}

// Being noexcept, an exception that leaves the application's handler ends the process through
// std::terminate instead of unwinding through Launch, which holds open pipe handles at that point.
void NotifyChildProcessLaunch(CefBrowserProcessHandler* handler,
                              CefRefPtr<CefCommandLine> line) noexcept {
  handler->OnBeforeChildProcessLaunch(line);
}

// Launcher thread: starts the renderer with only its channel ends inherited.
void StartProcess(std::wstring command_line, HANDLE child_read,
                  HANDLE child_write) {
  // The attribute list keeps a pointer to this array and not a copy, so the array has to live
  // until CreateProcessW has returned.
  HANDLE inherited[] = {child_read, child_write};
  SIZE_T size = 0;
  // This first call has no buffer and is expected to fail; it is made for the byte count it writes
  // to |size|.
  InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::vector<uint8_t> buffer(size);
  auto* attributes =
      reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(buffer.data());
  STARTUPINFOEXW startup = {};
  startup.StartupInfo.cb = sizeof(startup);
  if (InitializeProcThreadAttributeList(attributes, 1, 0, &size) &&
      UpdateProcThreadAttribute(attributes, 0,
                                PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                                sizeof(inherited), nullptr, nullptr)) {
    // Set once both calls have succeeded. The creation flag and the deletion below go by this
    // pointer.
    startup.lpAttributeList = attributes;
  }
  PROCESS_INFORMATION process = {};
  // CreateProcessW may write into its command line, so it gets a terminated buffer of its own and
  // not the string, which is recorded afterwards.
  std::vector<wchar_t> writable(command_line.begin(), command_line.end());
  writable.push_back(L'\0');
  const BOOL started = CreateProcessW(
      nullptr, writable.data(), nullptr, nullptr, TRUE,
      startup.lpAttributeList ? EXTENDED_STARTUPINFO_PRESENT : 0, nullptr,
      nullptr, &startup.StartupInfo, &process);
  // Read before the cleanup calls below, which can overwrite the thread's last error.
  const DWORD error = started ? 0 : GetLastError();
  if (startup.lpAttributeList)
    DeleteProcThreadAttributeList(attributes);
  // The child holds its own copies now; without them here, each side sees
  // the other's end close.
  CloseHandle(child_read);
  // This also runs after a failed launch. With no child holding the other ends, the reader of this
  // process then sees its pipe close and RendererHost::OnClosed marks the host closed.
  CloseHandle(child_write);
  RecordCall("CefStandin::RendererProcessLaunched",
             {{"command_line", Utf16ToUtf8(WideToUtf16(command_line))},
              {"process_id", started ? process.dwProcessId : 0},
              {"error", error}});
  if (started) {
    // Closing these handles doesn't stop the renderer. Its lifetime hangs on the channel, so
    // neither handle is needed again.
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
}

// Runs as a UI thread task, some time after the message was read, so everything it names is looked
// up anew: the host, the engine and the browser may have gone since. A message whose browser is
// missing or closed is dropped.
void DeliverProcessMessage(std::weak_ptr<RendererHost> host, int browser_id,
                           std::string frame_id, nlohmann::json message) {
  if (!host.lock())
    return;  // A renderer of an earlier context.
  Engine* engine = Engine::Get();
  CefRefPtr<BrowserImpl> browser =
      engine ? engine->FindBrowser(browser_id) : nullptr;
  if (!browser || browser->closed())
    return;
  // An identifier the browser doesn't know isn't an error; the message goes to the main frame
  // instead.
  CefRefPtr<CefFrame> frame = browser->GetFrameByIdentifier(frame_id);
  if (!frame)
    frame = browser->GetMainFrame();
  CefRefPtr<CefProcessMessage> received = ProcessMessageFromJson(message);
  CefRefPtr<CefClient> client = browser->client();
  if (!received || !client)
    return;
  Notify([&] {
    return client->OnProcessMessageReceived(browser.get(), frame, PID_RENDERER,
                                            received);
  });
}

}  // namespace

// CEF's own writer turns the arguments into text, which is parsed again so that they nest in the
// frame as JSON and not as a quoted string. Binary values are left out. Text that doesn't parse
// gives a discarded value, which is no array, so an empty list is sent.
nlohmann::json ProcessMessageToJson(CefRefPtr<CefProcessMessage> message) {
  CefRefPtr<CefValue> arguments = CefValue::Create();
  // A copy is wrapped, so that the CefValue doesn't share the list of the caller's message.
  arguments->SetList(message->GetArgumentList()->Copy());
  const std::string text =
      CefWriteJSON(arguments, JSON_WRITER_OMIT_BINARY_VALUES).ToString();
  nlohmann::json list = nlohmann::json::parse(text, nullptr, false);
  return {{"name", message->GetName().ToString()},
          {"arguments", list.is_array() ? list : nlohmann::json::array()}};
}

// The reverse of ProcessMessageToJson, used by both processes. Null without a string name;
// arguments that are missing or no list leave the message with an empty argument list.
CefRefPtr<CefProcessMessage> ProcessMessageFromJson(const nlohmann::json& json) {
  if (!json.contains("name") || !json["name"].is_string())
    return nullptr;
  CefRefPtr<CefProcessMessage> message =
      CefProcessMessage::Create(json["name"].get<std::string>());
  if (!message)
    return nullptr;
  if (json.contains("arguments")) {
    CefRefPtr<CefValue> list = CefParseJSON(json["arguments"].dump(),
                                            JSON_PARSER_RFC);
    if (list && list->GetType() == VTYPE_LIST) {
      CefRefPtr<CefListValue> arguments = list->GetList();
      CefRefPtr<CefListValue> target = message->GetArgumentList();
      // The values are set one by one because the message hands out its own list and has no call
      // here to replace it whole.
      for (size_t i = 0; i < arguments->GetSize(); ++i)
        target->SetValue(i, arguments->GetValue(i));
    }
  }
  // A received message is read-only, as in CEF.
  static_cast<CefProcessMessageImpl*>(message.get())->SetReadOnly();
  return message;
}

// static
std::shared_ptr<RendererHost> RendererHost::Launch(const CefSettings& settings,
                                                   CefRefPtr<CefApp> app) {
  ChannelPipes pipes;
  if (!CreateChannelPipes(&pipes))
    return nullptr;
  CefRefPtr<CefCommandLineImpl> line = CefCommandLineImpl::FromString(L"");
  line->SetProgram(SubprocessPath(settings));
  line->AppendSwitchWithValue("type", "renderer");
  line->AppendSwitchWithValue(
      kChannelSwitch,
      HandleValue(pipes.child_read) + "," + HandleValue(pipes.child_write));
  CefRefPtr<CefCommandLine> global = CefCommandLine::GetGlobalCommandLine();
  if (global && global->HasSwitch(kSingleProcessSwitch))
    return LaunchInProcess(pipes, line, app);
  CefRefPtr<CefBrowserProcessHandler> handler =
      app ? Notify([&] { return app->GetBrowserProcessHandler(); }) : nullptr;
  if (handler)
    NotifyChildProcessLaunch(handler.get(), line.get());

  std::shared_ptr<RendererHost> host = Listen(pipes);
  CefPostTask(TID_PROCESS_LAUNCHER,
              base::BindOnce(&StartProcess,
                             line->GetCommandLineString().ToWString(),
                             pipes.child_read, pipes.child_write));
  return host;
}

// static
std::shared_ptr<RendererHost> RendererHost::Listen(const ChannelPipes& pipes) {
  std::shared_ptr<RendererHost> host(new RendererHost(
      std::make_shared<RendererChannel>(pipes.here_read, pipes.here_write)));
  std::weak_ptr<RendererHost> weak = host;
  host->channel_->Start(
      [weak](nlohmann::json message) {
        if (auto self = weak.lock())
          self->OnMessage(std::move(message));
      },
      [weak] {
        if (auto self = weak.lock())
          self->OnClosed();
      });
  return host;
}

// static
std::shared_ptr<RendererHost> RendererHost::LaunchInProcess(
    const ChannelPipes& pipes, CefRefPtr<CefCommandLine> line,
    CefRefPtr<CefApp> app) {
  // Both ends stay in this process: none is for a child to inherit.
  SetHandleInformation(pipes.child_read, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(pipes.child_write, HANDLE_FLAG_INHERIT, 0);
  std::shared_ptr<RendererHost> host = Listen(pipes);
  // The renderer's side takes the other two ends and, as a renderer process
  // would, ends once this host closes the channel.
  host->in_process_renderer_ = std::thread(
      [app, line] { RunRendererProcess(app, line); });
  return host;
}

RendererHost::RendererHost(std::shared_ptr<RendererChannel> channel)
    : channel_(std::move(channel)) {}

RendererHost::~RendererHost() {
  channel_->CloseWrite();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    answered_.notify_all();
  }
  // The in-process renderer's thread ends with its channel, as Chromium's
  // InProcessRendererThread stops when its host goes.
  if (in_process_renderer_.joinable()) {
    if (in_process_renderer_.get_id() == std::this_thread::get_id())
      in_process_renderer_.detach();
    else
      in_process_renderer_.join();
  }
}

void RendererHost::BrowserCreated(int browser_id, bool is_popup,
                                  CefRefPtr<CefDictionaryValue> extra_info) {
  // Stays null without extra info. The renderer takes an object only, so its OnBrowserCreated then
  // gets a null dictionary.
  nlohmann::json info = nullptr;
  if (extra_info) {
    CefRefPtr<CefValue> value = CefValue::Create();
    value->SetDictionary(extra_info->Copy(false));
    info = nlohmann::json::parse(
        CefWriteJSON(value, JSON_WRITER_OMIT_BINARY_VALUES).ToString(), nullptr,
        false);
  }
  channel_->Send({{"kind", "browser_created"},
                  {"browser_id", browser_id},
                  {"is_popup", is_popup},
                  {"extra_info", info}});
}

void RendererHost::DocumentCommitted(int browser_id,
                                     const std::string& frame_id,
                                     const std::string& url, int document_id,
                                     bool keep_previous) {
  SendDocument("commit", browser_id, frame_id, url, document_id, keep_previous);
}

void RendererHost::DocumentRestored(int browser_id,
                                    const std::string& frame_id,
                                    const std::string& url, int document_id,
                                    bool keep_previous) {
  SendDocument("restore", browser_id, frame_id, url, document_id, keep_previous);
}

void RendererHost::SendDocument(const char* kind, int browser_id,
                                const std::string& frame_id,
                                const std::string& url, int document_id,
                                bool keep_previous) {
  channel_->Send({{"kind", kind},
                  {"browser_id", browser_id},
                  {"frame_id", frame_id},
                  {"url", url},
                  {"document_id", document_id},
                  {"keep_previous", keep_previous}});
}

void RendererHost::DocumentsEvicted(int browser_id,
                                    const std::vector<int>& document_ids) {
  channel_->Send({{"kind", "evict"},
                  {"browser_id", browser_id},
                  {"document_ids", document_ids}});
}

void RendererHost::BrowserDestroyed(int browser_id) {
  channel_->Send({{"kind", "browser_destroyed"}, {"browser_id", browser_id}});
}

void RendererHost::SendProcessMessage(int browser_id,
                                      const std::string& frame_id,
                                      CefRefPtr<CefProcessMessage> message) {
  // The message fields and the routing fields share one flat object, which the renderer passes
  // whole to ProcessMessageFromJson.
  nlohmann::json json = ProcessMessageToJson(message);
  json["kind"] = "process_message";
  json["browser_id"] = browser_id;
  json["frame_id"] = frame_id;
  channel_->Send(json);
}

// Each request gets an id that the renderer sends back, so several threads can wait at once and
// still find their own answer: request 7 waits for answers_[7].
nlohmann::json RendererHost::PageRequest(nlohmann::json request,
                                         DWORD timeout_ms) {
  int id = 0;
  {
    // The lock is let go before Send, so a full pipe doesn't keep the reader thread from storing
    // answers.
    std::lock_guard<std::mutex> lock(mutex_);
    if (closed_)
      return nullptr;
    id = next_request_id_++;
  }
  request["kind"] = "page";
  request["request_id"] = id;
  if (!channel_->Send(request))
    return nullptr;
  std::unique_lock<std::mutex> lock(mutex_);
  // The condition is tested before the first sleep, so an answer that came in between Send and
  // this line isn't missed.
  answered_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                     [&] { return closed_ || answers_.count(id) != 0; });
  // The map is asked again, not |closed_|, so an answer that arrived just before the channel
  // closed is still returned.
  auto it = answers_.find(id);
  if (it == answers_.end())
    return nullptr;
  nlohmann::json answer = std::move(it->second);
  answers_.erase(it);
  return answer;
}

void RendererHost::OnMessage(nlohmann::json message) {
  const std::string kind = message.value("kind", "");
  if (kind == "process_message") {
    // |message| is copied and not moved: the order in which the arguments are evaluated is
    // unspecified, and the neighbouring ones still read from it.
    CefPostTask(TID_UI, base::BindOnce(&DeliverProcessMessage,
                                       weak_from_this(),
                                       message.value("browser_id", 0),
                                       message.value("frame_id", ""), message));
  } else if (kind == "page_answer") {
    std::lock_guard<std::mutex> lock(mutex_);
    // An answer without an id lands under 0, which no request waits for, as ids start at 1. All
    // waiters wake and each looks for its own id.
    answers_[message.value("request_id", 0)] = message["answer"];
    answered_.notify_all();
  }
}

// |closed_| changes under the mutex, so a PageRequest between its test and its sleep can't miss
// the wake-up. Later requests return null at once.
void RendererHost::OnClosed() {
  std::lock_guard<std::mutex> lock(mutex_);
  closed_ = true;
  answered_.notify_all();
}

}  // namespace cef_standin
