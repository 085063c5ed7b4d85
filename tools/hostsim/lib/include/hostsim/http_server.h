// A small HTTP/1.1 server on 127.0.0.1 for pages that end-to-end tests load: responses come from a
// table the test fills, every request is recorded. One connection per request (Connection: close).
#pragma once

#include <winsock2.h>

#include <condition_variable>
#include <functional>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace hostsim {

struct HttpResponse {
  int status = 200;
  std::string reason;  // empty: the usual phrase of the status
  // Sent as given; Content-Length and Connection are added unless given here.
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  unsigned delay_ms = 0;  // wait before answering
};

struct HttpRequest {
  std::string method;
  std::string target;  // as sent, with the query (a whole URL when we serve as a proxy)
  std::string path;    // the target's path, without the query
  std::string version;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // The first header of that name (case-insensitive), or empty.
  std::string Header(std::string_view name) const;
};

// Works out a response from the request (runs on the server's connection thread).
using HttpHandler = std::function<HttpResponse(const HttpRequest&)>;

// A page with status 200 and Content-Type "text/html; charset=utf-8".
HttpResponse HtmlPage(std::string body);
// A page whose <title> is `title`.
HttpResponse TitledPage(std::string_view title, std::string_view body = "");

class HttpServer {
 public:
  // Listens on 127.0.0.1 at a free port at once; stops and joins its threads at destruction.
  HttpServer();
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  bool ok() const { return listener_ != INVALID_SOCKET; }
  uint16_t port() const { return port_; }
  // "http://127.0.0.1:<port>"
  std::string BaseUrl() const;
  // BaseUrl() + path (path begins with '/').
  std::string Url(std::string_view path) const;

  // Answers requests whose path (without query) equals `path`. Replaces an earlier entry.
  void Serve(const std::string& path, HttpResponse response);
  // Answers requests for `path` with what `handler` makes of each. Replaces an earlier entry.
  void Serve(const std::string& path, HttpHandler handler);
  // Paths with no entry are looked up as files below `folder` ("/" is index.html); otherwise 404.
  void ServeFolder(const std::wstring& folder);

  std::vector<HttpRequest> Requests() const;
  size_t RequestCount(std::string_view path) const;
  // Waits until a request for `path` has been answered `count` times in all.
  bool WaitForRequest(std::string_view path, unsigned timeout_ms, size_t count = 1) const;

 private:
  void AcceptLoop();
  void HandleConnection(SOCKET s);
  HttpResponse Respond(const HttpRequest& request) const;

  SOCKET listener_ = INVALID_SOCKET;
  uint16_t port_ = 0;
  bool wsa_started_ = false;
  mutable std::mutex mutex_;
  mutable std::condition_variable answered_;
  std::map<std::string, HttpResponse> routes_;
  std::map<std::string, HttpHandler> handlers_;
  std::wstring folder_;
  std::vector<HttpRequest> requests_;
  std::set<SOCKET> open_;  // connections being served, shut down at stop
  bool stopping_ = false;
  std::vector<std::thread> workers_;
  std::thread acceptor_;
};

}  // namespace hostsim
