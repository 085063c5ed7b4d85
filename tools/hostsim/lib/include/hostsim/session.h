// One host pipe as the host serves it, with the browser process started against it: what end-to-end
// tests and hostsim.exe build on. The session prints every PDU both ways, decoded, one line each.
#pragma once

#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "hostsim/chunks.h"
#include "hostsim/client_process.h"
#include "hostsim/pdu.h"
#include "hostsim/pipe_server.h"

namespace hostsim {

// Client settings with one empty entry for this platform: no policy overrides.
extern const char kDefaultClientSettings[];

struct SessionOptions {
  uint16_t browser_id = 1;
  // The pipe name without "\\.\pipe\"; empty: a fresh "NUVClientSideBrowser_<digits>_<browser id>".
  std::string pipe_name;
  // Where the lines go (from several threads, one at a time); empty: standard output.
  std::function<void(const std::string& line)> log;
  bool quiet = false;  // no lines at all
  // Where each screenshot's JPEG is saved as screenshot-<n>.jpg (counted from 1); empty: not saved.
  std::wstring screenshot_folder;
};

struct ClientOptions {
  std::wstring exe;  // empty: NuvBrowserCef.exe beside the running program
  // The session user; empty: a fresh one per session, so that parallel runs never meet in one
  // single-instance owner.
  std::wstring user;
  bool omit_user = false;  // start with the pipe name alone
  // Pushed as the client-settings PDU once the client connects; none: nothing is pushed.
  std::optional<std::string> settings = std::string(kDefaultClientSettings);
  std::vector<std::pair<std::wstring, std::wstring>> env;
  DWORD connect_timeout_ms = 10000;
};

class Session {
 public:
  explicit Session(SessionOptions options = {});
  // Breaks the pipe, gives the browser process a moment to end, then ends it and everything it started.
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  bool ok() const { return server_ && server_->ok(); }
  uint16_t browser_id() const { return options_.browser_id; }
  const std::string& pipe_name() const { return pipe_name_; }  // without "\\.\pipe\"
  std::string full_pipe_name() const { return "\\\\.\\pipe\\" + pipe_name_; }
  const std::wstring& user() const { return user_; }

  // Starts the browser executable as the host does: <exe> <pipe name> <session user>.
  bool Launch(const ClientOptions& options = {});
  // Launch, wait for the client to connect and push the settings. False (with a log line) when any
  // step fails; a process that ends without connecting fails it at once.
  bool StartClient(const ClientOptions& options = {});
  // The host's create command and its answer with status 0 within `timeout_ms`; false (with a log line)
  // otherwise.
  bool Create(DWORD timeout_ms);
  ClientProcess& process() { return process_; }
  // The browser process's full exit code, or none while it runs after `timeout_ms`.
  std::optional<uint32_t> WaitForExit(DWORD timeout_ms) { return process_.WaitForExit(timeout_ms); }

  // Waits for a client, whoever it is (a process that hands its start over to a running one ends
  // before that one connects here).
  bool WaitConnected(DWORD timeout_ms);
  // True once the client has closed the pipe (or the host broke it).
  bool WaitDisconnected(DWORD timeout_ms);
  bool connected() const;
  bool disconnected() const;
  std::optional<DWORD> disconnect_error() const;

  // Sends one message (printed first, decoded); false when not connected or the write fails.
  bool Send(const Bytes& message);
  bool SendSettings(std::string_view json);
  // Breaks the pipe as a host that goes away; with disconnect_first as a pipe server usually ends a
  // client (DisconnectNamedPipe, then close).
  void Break(bool disconnect_first = false);
  // The host stops reading the pipe until resumed (a read under way still completes), so that what the
  // client writes meanwhile waits on its side.
  void PauseReading();
  void ResumeReading();

  using Predicate = std::function<bool(const Pdu&)>;
  // The first received PDU not taken yet that matches (by name, then predicate), taken; waits up to
  // `timeout_ms` for it. Gives up at once when the pipe has ended and nothing matching is left.
  std::optional<Pdu> WaitFor(std::string_view name, DWORD timeout_ms, Predicate predicate = {});
  std::optional<Pdu> WaitFor(Predicate predicate, DWORD timeout_ms);
  // A PDU not taken yet that matches, without waiting (and without taking it).
  std::optional<Pdu> Peek(std::string_view name, Predicate predicate = {}) const;
  // Everything received so far, in order (reassembled chunked messages follow their last chunk).
  std::vector<Pdu> Received() const;
  // Every received PDU that breaks a rule of the protocol.
  std::vector<Pdu> Malformed() const;

  // Prints a line through the session's log (with the time prefix).
  void Log(const std::string& line) const;
  double Seconds() const;

 private:
  void OnMessage(Bytes message);
  void SaveScreenshot(const Pdu& message);
  void OnDisconnected(DWORD error);
  void WatchProcess();

  SessionOptions options_;
  std::string pipe_name_;
  std::wstring user_;
  std::chrono::steady_clock::time_point start_;
  mutable std::mutex log_mutex_;

  mutable std::mutex mutex_;  // over everything below
  std::condition_variable changed_;
  std::vector<Pdu> received_;
  std::vector<bool> taken_;
  ChunkAssembler chunks_;
  unsigned screenshots_saved_ = 0;
  bool connected_ = false;
  bool disconnected_ = false;
  std::optional<DWORD> disconnect_error_;

  ClientProcess process_;
  HANDLE watch_stop_ = nullptr;
  std::thread watcher_;
  std::unique_ptr<PipeServer> server_;  // last: its thread calls into the members above
};

// A fresh pipe name "NUVClientSideBrowser_<digits>_<browser id>", unique in this machine for a run.
std::string MakeHostPipeName(uint16_t browser_id);

}  // namespace hostsim
