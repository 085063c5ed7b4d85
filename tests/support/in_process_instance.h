// The browser process of one instance inside the test binary, so that the CEF stand-in's test interface can
// act as the page: the library's main routine runs on a thread of its own (which becomes CEF's UI thread)
// against the host simulator over a real named pipe, and the host creates the instance and loads a page
// served on 127.0.0.1. Popups under /local/ of the page server stay in the overlay.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <thread>

#include "hostsim/http_server.h"
#include "hostsim/session.h"

class InProcessInstance {
 public:
  // Serves "/page.html" titled |page_title| and "/local/popup.html", starts the main routine with |user|
  // as the session user and loads the page; each step waits up to |timeout_ms|. |more_settings| are further
  // items of the host's client settings ("config_name"/"config_value" objects, comma-separated). A step
  // that fails is a test failure and leaves ok() false.
  InProcessInstance(const std::wstring& user, const std::string& page_title, DWORD timeout_ms,
                    const std::string& more_settings = "");
  // Destroys the browser, ends the message loop and expects the main routine to return 0.
  ~InProcessInstance();
  InProcessInstance(const InProcessInstance&) = delete;
  InProcessInstance& operator=(const InProcessInstance&) = delete;

  bool ok() const { return ok_; }
  hostsim::HttpServer& http() { return http_; }
  hostsim::Session& session() { return session_; }

 private:
  bool Start(const std::wstring& user, const std::string& page_title, DWORD timeout_ms,
             const std::string& more_settings);

  hostsim::HttpServer http_;
  hostsim::Session session_;
  std::unique_ptr<std::thread> main_;
  int exit_code_ = -1;
  bool ok_ = false;
};
