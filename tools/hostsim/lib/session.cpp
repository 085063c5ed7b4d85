/*
 * Runs one host pipe and the browser process started against it. The pipe server's thread brings
 * each message to OnMessage, which decodes, logs and appends it to received_, with a flag at the
 * same index in taken_. Callers' threads search that list in WaitFor and sleep on changed_ until
 * it grows or the pipe ends. mutex_ guards this shared state, log_mutex_ keeps log lines whole,
 * and a watcher thread logs the process's exit code. StartClient comes first, then Create, then
 * pairs of Send and WaitFor.
 */
#include "hostsim/session.h"

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "hostsim/screenshot.h"

namespace hostsim {
namespace {

constexpr DWORD kExitGraceMs = 2000;

// Shared by pipe names and user names: the first session without a given pipe name uses 1 for the
// pipe and 2 for the user.
std::atomic<unsigned> g_session_counter{0};

// The last four decimal digits, padded with zeros: 7 gives "0007" and 12345 gives "2345".
std::string FourDigits(unsigned n) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%04u", n % 10000);
  return buf;
}

std::wstring Widen(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

}  // namespace

const char kDefaultClientSettings[] =
    R"({"platform_configurations":[{"platform":"WindowsCef","config_settings":[]}]})";

// Process 1234 with counter 1 and browser id 2 gives "NUVClientSideBrowser_12340001_2". Without
// the padding, process 1 with counter 23 and process 12 with counter 3 would both give "123".
std::string MakeHostPipeName(uint16_t browser_id) {
  // The process id followed by a fixed-width counter: unique across the processes of a run.
  return "NUVClientSideBrowser_" + std::to_string(GetCurrentProcessId()) + FourDigits(++g_session_counter) + "_" +
         std::to_string(browser_id);
}

Session::Session(SessionOptions options)
    : options_(std::move(options)), start_(std::chrono::steady_clock::now()) {
  pipe_name_ = options_.pipe_name.empty() ? MakeHostPipeName(options_.browser_id) : options_.pipe_name;
  user_ = L"hostsim_" + std::to_wstring(GetCurrentProcessId()) + L"_" + Widen(FourDigits(++g_session_counter));
  watch_stop_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  PipeServer::Callbacks callbacks;
  callbacks.on_connected = [this] {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      connected_ = true;
    }
    changed_.notify_all();
    Log("== client connected");
  };
  callbacks.on_message = [this](Bytes message) { OnMessage(std::move(message)); };
  callbacks.on_disconnected = [this](DWORD error) { OnDisconnected(error); };
  // The server's thread starts inside this call, so a callback can run before server_ is assigned.
  // The callbacks must use only members that are ready by now, and not server_.
  server_ = std::make_unique<PipeServer>(Widen(full_pipe_name()), std::move(callbacks));
  if (server_->ok()) {
    Log("== serving " + full_pipe_name());
  } else {
    Log("!! cannot create " + full_pipe_name() + ": error " + std::to_string(server_->Error()));
  }
}

// The pipe goes first: that joins the server's thread, so no callback runs later, and tells the
// client that the host has gone. The watcher is joined while process_ still exists, since it uses
// that handle, and its stop event is closed only after the join.
Session::~Session() {
  if (server_) server_->Break();
  if (process_.Running() && !process_.WaitForExit(kExitGraceMs)) {
    Log("== browser process still running: ended by the host simulator");
    process_.Terminate(0xDEAD);
  }
  if (watch_stop_) SetEvent(watch_stop_);
  if (watcher_.joinable()) watcher_.join();
  if (watch_stop_) CloseHandle(watch_stop_);
  server_.reset();
}

double Session::Seconds() const {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

// The log function runs with log_mutex_ held, so it must not call Log on the same session.
void Session::Log(const std::string& line) const {
  if (options_.quiet) return;
  char prefix[24];
  std::snprintf(prefix, sizeof prefix, "[%7.3f] ", Seconds());
  std::lock_guard<std::mutex> lock(log_mutex_);
  if (options_.log) {
    options_.log(prefix + line);
  } else {
    std::fputs((prefix + line + "\n").c_str(), stdout);
    std::fflush(stdout);
  }
}

bool Session::Launch(const ClientOptions& options) {
  // A given user replaces the session's own and stays for user(). With omit_user it is still
  // stored but not passed to the process.
  if (!options.user.empty()) user_ = options.user;
  LaunchOptions launch;
  launch.exe = options.exe;
  launch.args.push_back(Widen(pipe_name_));
  if (!options.omit_user) launch.args.push_back(user_);
  launch.env = options.env;
  if (!process_.Start(launch)) {
    Log("!! cannot start the browser process: error " + std::to_string(process_.Error()));
    return false;
  }
  std::string line(process_.command_line().begin(), process_.command_line().end());
  Log("== started pid " + std::to_string(process_.pid()) + ": " + line);
  // Started only after a successful start, as the watcher needs the process handle.
  watcher_ = std::thread([this] { WatchProcess(); });
  return true;
}

bool Session::StartClient(const ClientOptions& options) {
  if (!ok() || !Launch(options)) return false;
  // A client that ends before it connects will not connect.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(options.connect_timeout_ms);
  // Short waits let the loop notice an ended process long before the connect timeout.
  while (!WaitConnected(50)) {
    // The server's thread may still be taking a connection the client made before it ended.
    if (!process_.Running() && !WaitConnected(200)) {
      Log("!! the browser process ended before it connected");
      return false;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      Log("!! the client did not connect within " + std::to_string(options.connect_timeout_ms) + " ms");
      return false;
    }
  }
  return !options.settings || SendSettings(*options.settings);
}

// The response is taken from the list even when its status is a failure, so a later WaitFor does
// not find it again.
bool Session::Create(DWORD timeout_ms) {
  if (!Send(h2c::BrowserCreate(options_.browser_id))) return false;
  const std::optional<Pdu> created = WaitFor("create-response", timeout_ms);
  if (created && created->Number("status") == 0) return true;
  Log(created ? "!! the create-response carries a failing status" : "!! no create-response");
  return false;
}

void Session::WatchProcess() {
  HANDLE handles[2] = {process_.handle(), watch_stop_};
  // If the process has ended and the stop event is set too, the process wins by its lower index
  // and its exit code is still logged.
  if (WaitForMultipleObjects(2, handles, FALSE, INFINITE) != WAIT_OBJECT_0) return;
  DWORD code = 0;
  GetExitCodeProcess(process_.handle(), &code);
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%lX", code);
  Log("== browser process exited with code " + std::to_string(code) + " (" + hex + ")");
}

// connected_ is never cleared, so this also succeeds for a client that has come and gone;
// connected() checks both flags.
bool Session::WaitConnected(DWORD timeout_ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [this] { return connected_; });
}

bool Session::WaitDisconnected(DWORD timeout_ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [this] { return disconnected_; });
}

bool Session::connected() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return connected_ && !disconnected_;
}

bool Session::disconnected() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return disconnected_;
}

std::optional<DWORD> Session::disconnect_error() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return disconnect_error_;
}

bool Session::Send(const Bytes& message) {
  // Logged before the write, so that the line stands ahead of any answer the server's thread logs.
  Log(FormatPdu(Decode(Direction::kHostToClient, message)));
  if (!server_ || !server_->Write(message)) {
    Log("!! not sent: the pipe is not connected or the write failed");
    return false;
  }
  return true;
}

bool Session::SendSettings(std::string_view json) {
  return Send(h2c::BrowserClientSettingsJSON(options_.browser_id, json));
}

// Called from outside the server's callbacks, this returns after OnDisconnected has run. If no
// client ever connected, that callback does not come and disconnected_ stays false.
void Session::Break(bool disconnect_first) {
  Log(disconnect_first ? "== the host disconnects and closes the pipe" : "== the host breaks the pipe");
  if (server_) server_->Break(disconnect_first);
}

void Session::PauseReading() {
  Log("== the host stops reading the pipe");
  if (server_) server_->PauseReading(true);
}

void Session::ResumeReading() {
  Log("== the host reads the pipe again");
  if (server_) server_->PauseReading(false);
}

// Runs on the server's thread, one message at a time.
void Session::OnMessage(Bytes message) {
  Pdu pdu = Decode(Direction::kClientToHost, message);
  pdu.seconds = Seconds();
  Log(FormatPdu(pdu));
  std::optional<Pdu> single_screenshot;
  // Copied here because pdu is moved into received_ below.
  if (!options_.screenshot_folder.empty() && IsScreenshot(pdu)) single_screenshot = pdu;
  std::optional<Pdu> whole;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The chunk, the message it completes and their flags are added under one lock, so received_
    // and taken_ have equal lengths whenever another thread looks.
    whole = chunks_.Add(pdu);
    received_.push_back(std::move(pdu));
    taken_.push_back(false);
    if (whole) {
      whole->seconds = Seconds();
      received_.push_back(*whole);
      taken_.push_back(false);
    }
  }
  if (whole) Log(FormatPdu(*whole));
  // Done after the lock is released, because SaveScreenshot takes mutex_ itself.
  if (!options_.screenshot_folder.empty()) {
    if (whole) SaveScreenshot(*whole);
    if (single_screenshot) SaveScreenshot(*single_screenshot);
  }
  changed_.notify_all();
}

void Session::OnDisconnected(DWORD error) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    disconnected_ = true;
    disconnect_error_ = error;
  }
  changed_.notify_all();
  Log(error == 0 ? "== pipe closed by the host"
                 : error == ERROR_BROKEN_PIPE ? "== client closed the pipe"
                                              : "== pipe ended with error " + std::to_string(error));
}

// The predicate runs with mutex_ held, so it must not call session methods that lock it, such as
// Peek or Received. An empty name matches every PDU.
std::optional<Pdu> Session::WaitFor(std::string_view name, DWORD timeout_ms, Predicate predicate) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  std::unique_lock<std::mutex> lock(mutex_);
  size_t scanned = 0;
  for (;;) {
    for (size_t i = scanned; i < received_.size(); ++i) {
      if (taken_[i] || (!name.empty() && received_[i].name != name)) continue;
      if (predicate && !predicate(received_[i])) continue;
      taken_[i] = true;
      return received_[i];
    }
    // Untaken PDUs before `scanned` have been refused already; only newer ones can match.
    scanned = received_.size();
    // OnDisconnected follows the last OnMessage on the same thread, and the list has just been
    // searched under this lock, so nothing more can come.
    if (disconnected_) return std::nullopt;
    // A PDU may arrive just as the time runs out. With 5 scanned and 6 received, the loop goes
    // round once more to test the sixth before giving up.
    if (changed_.wait_until(lock, deadline) == std::cv_status::timeout && scanned == received_.size()) {
      return std::nullopt;
    }
  }
}

std::optional<Pdu> Session::WaitFor(Predicate predicate, DWORD timeout_ms) {
  return WaitFor("", timeout_ms, std::move(predicate));
}

// Searches from the start on each call and returns a copy, so repeated calls can give the same
// PDU.
std::optional<Pdu> Session::Peek(std::string_view name, Predicate predicate) const {
  std::lock_guard<std::mutex> lock(mutex_);
  for (size_t i = 0; i < received_.size(); ++i) {
    if (taken_[i] || (!name.empty() && received_[i].name != name)) continue;
    if (predicate && !predicate(received_[i])) continue;
    return received_[i];
  }
  return std::nullopt;
}

std::vector<Pdu> Session::Received() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return received_;
}

// Decoding leaves a text in problem when a rule is broken; PDUs already taken are included.
std::vector<Pdu> Session::Malformed() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<Pdu> out;
  for (const Pdu& pdu : received_) {
    if (!pdu.problem.empty()) out.push_back(pdu);
  }
  return out;
}

void Session::SaveScreenshot(const Pdu& message) {
  if (!IsScreenshot(message)) return;
  std::optional<std::string> image = ScreenshotImage(message);
  if (!image) {
    Log("!! screenshot whose base64 does not decode");
    return;
  }
  unsigned number = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Counted only once the image has decoded, so a bad one leaves no gap in the numbers, while a
    // failed write still uses one up.
    number = ++screenshots_saved_;
  }
  const std::filesystem::path path =
      std::filesystem::path(options_.screenshot_folder) / ("screenshot-" + std::to_string(number) + ".jpg");
  // Opening the stream does not create the folder; if it is missing, the failure is logged below.
  std::ofstream out(path, std::ios::binary);
  out.write(image->data(), static_cast<std::streamsize>(image->size()));
  if (out.good()) {
    Log("== screenshot saved: " + path.string() + " (" + std::to_string(image->size()) + " bytes)");
  } else {
    Log("!! cannot write " + path.string());
  }
}

}  // namespace hostsim
