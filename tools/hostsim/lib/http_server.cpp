/*
 * Answers HTTP/1.1 requests on a loopback port and keeps a record of what was asked, so that other
 * code can wait for or count requests. One accepting thread hands every connection to a worker
 * thread of its own, which reads a single request, picks the response, writes it and closes. The
 * response comes from a fixed route, a handler or a file in the served folder, tried in that
 * order. Routes, records, open sockets, worker threads and the stop flag are shared under one
 * mutex, which is not held while a handler runs or while data is received or sent.
 */
#include "hostsim/http_server.h"

#include <ws2tcpip.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace hostsim {
namespace {

constexpr size_t kMaxHeaderBytes = 1 << 20;
constexpr DWORD kReceiveTimeoutMs = 10000;

// The casts matter: std::tolower is undefined for negative values, which a plain char holds for
// bytes above 127.
bool EqualsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

std::string Trim(std::string_view s) {
  const size_t b = s.find_first_not_of(" \t");
  if (b == std::string_view::npos) return "";
  const size_t e = s.find_last_not_of(" \t\r");
  return std::string(s.substr(b, e - b + 1));
}

const char* ReasonPhrase(int status) {
  switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 407: return "Proxy Authentication Required";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
  }
  return "Status";
}

std::string ContentTypeFor(const std::filesystem::path& file) {
  std::string ext = file.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  if (ext == ".html" || ext == ".htm") return "text/html; charset=utf-8";
  if (ext == ".js") return "text/javascript; charset=utf-8";
  if (ext == ".css") return "text/css; charset=utf-8";
  if (ext == ".json") return "application/json";
  if (ext == ".txt") return "text/plain; charset=utf-8";
  if (ext == ".png") return "image/png";
  if (ext == ".jpg" || ext == ".jpeg") return "image/jpeg";
  if (ext == ".gif") return "image/gif";
  if (ext == ".svg") return "image/svg+xml";
  if (ext == ".ico") return "image/x-icon";
  return "application/octet-stream";
}

// Winsock's send may take fewer bytes than offered, so the loop continues from what was accepted.
// Pieces of at most 64 KiB keep the size within int. Returns false as soon as the connection
// fails, when part of the data may already be out.
bool SendAll(SOCKET s, const std::string& data) {
  size_t sent = 0;
  while (sent < data.size()) {
    const int n = send(s, data.data() + sent, static_cast<int>(std::min<size_t>(data.size() - sent, 1 << 16)), 0);
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

// Parses "METHOD target VERSION" and the header lines; false on a malformed head.
bool ParseHead(const std::string& head, HttpRequest& request) {
  std::istringstream in(head);
  std::string line;
  if (!std::getline(in, line)) return false;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  std::istringstream first(line);
  if (!(first >> request.method >> request.target >> request.version)) return false;
  // A request sent to us as a proxy names the whole URL; the path is what follows its authority.
  std::string_view path = request.target;
  for (std::string_view scheme : {"http://", "https://"}) {
    if (path.substr(0, scheme.size()) == scheme) {
      const size_t slash = path.find('/', scheme.size());
      path = slash == std::string_view::npos ? std::string_view("/") : path.substr(slash);
    }
  }
  // The query is cut off here and stays only in target, so "/a?x=1" and "/a?x=2" reach the same
  // route and count as the same path.
  request.path = std::string(path.substr(0, path.find('?')));
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) break;
    const size_t colon = line.find(':');
    if (colon == std::string::npos) return false;
    request.headers.emplace_back(Trim(line.substr(0, colon)), Trim(line.substr(colon + 1)));
  }
  return true;
}

}  // namespace

// The first header of that name wins. An absent header and one with an empty value both give "".
std::string HttpRequest::Header(std::string_view name) const {
  for (const auto& [n, v] : headers) {
    if (EqualsNoCase(n, name)) return v;
  }
  return "";
}

HttpResponse HtmlPage(std::string body) {
  HttpResponse r;
  r.headers.emplace_back("Content-Type", "text/html; charset=utf-8");
  r.body = std::move(body);
  return r;
}

HttpResponse TitledPage(std::string_view title, std::string_view body) {
  return HtmlPage("<!DOCTYPE html><html><head><title>" + std::string(title) + "</title></head><body>" +
                  std::string(body) + "</body></html>");
}

// Any failure returns early without an accepting thread, and the destructor copes with each of
// these half-built states. Port 0 lets the system choose, so getsockname has to read the real port
// back.
HttpServer::HttpServer() {
  WSADATA data;
  if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return;
  wsa_started_ = true;
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return;
  sockaddr_in addr = {};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;  // a free port
  int length = sizeof addr;
  if (bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(s, SOMAXCONN) != 0 ||
      getsockname(s, reinterpret_cast<sockaddr*>(&addr), &length) != 0) {
    closesocket(s);
    return;
  }
  port_ = ntohs(addr.sin_port);
  // Set before the thread starts, because AcceptLoop reads it without the lock.
  listener_ = s;
  acceptor_ = std::thread([this] { AcceptLoop(); });
}

// The order matters. Once the accepting thread is joined, no new worker or socket can be added, so
// the sets taken below are complete. WSACleanup comes last because workers use their sockets until
// they end.
HttpServer::~HttpServer() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  if (acceptor_.joinable()) acceptor_.join();
  if (listener_ != INVALID_SOCKET) closesocket(listener_);
  std::vector<std::thread> workers;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (SOCKET s : open_) shutdown(s, SD_BOTH);  // wakes a worker blocked in recv
    // Moved out so that the joins happen without the lock: a worker takes the mutex before it
    // ends, and joining it with the mutex held would deadlock.
    workers.swap(workers_);
  }
  for (std::thread& t : workers) t.join();
  if (wsa_started_) WSACleanup();
}

std::string HttpServer::BaseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::string HttpServer::Url(std::string_view path) const { return BaseUrl() + std::string(path); }

void HttpServer::Serve(const std::string& path, HttpResponse response) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A path lives in only one of the two maps, so the latest Serve call wins. Respond looks at
  // routes_ first, and a leftover entry there would hide a new handler.
  handlers_.erase(path);
  routes_[path] = std::move(response);
}

void HttpServer::Serve(const std::string& path, HttpHandler handler) {
  std::lock_guard<std::mutex> lock(mutex_);
  routes_.erase(path);
  handlers_[path] = std::move(handler);
}

void HttpServer::ServeFolder(const std::wstring& folder) {
  std::lock_guard<std::mutex> lock(mutex_);
  folder_ = folder;
}

std::vector<HttpRequest> HttpServer::Requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

size_t HttpServer::RequestCount(std::string_view path) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return std::count_if(requests_.begin(), requests_.end(), [&](const HttpRequest& r) { return r.path == path; });
}

// Counts all requests recorded so far, not just those after the call, so an earlier one can
// satisfy it at once. A request is recorded only after its handler and its delay, so the timeout
// has to cover both. Returns false when the time runs out first.
bool HttpServer::WaitForRequest(std::string_view path, unsigned timeout_ms, size_t count) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return answered_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] {
    return static_cast<size_t>(std::count_if(requests_.begin(), requests_.end(),
                                             [&](const HttpRequest& r) { return r.path == path; })) >= count;
  });
}

void HttpServer::AcceptLoop() {
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stopping_) return;
    }
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(listener_, &readable);
    // Waits 50 ms at a time so that the loop comes back to check stopping_. The set and the
    // timeout are rebuilt on each pass because select overwrites the set.
    timeval wait = {0, 50 * 1000};
    if (select(0, &readable, nullptr, nullptr, &wait) <= 0) continue;
    SOCKET s = accept(listener_, nullptr, nullptr);
    if (s == INVALID_SOCKET) continue;
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_) {
      closesocket(s);
      return;
    }
    // Registered under the same lock as the check above. The worker needs this mutex to remove its
    // socket, so it cannot do so before the insertion. Finished threads stay in workers_ until the
    // destructor joins them.
    open_.insert(s);
    workers_.emplace_back([this, s] { HandleConnection(s); });
  }
}

HttpResponse HttpServer::Respond(const HttpRequest& request) const {
  std::wstring folder;
  HttpHandler handler;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = routes_.find(request.path);
    if (it != routes_.end()) return it->second;
    auto made = handlers_.find(request.path);
    if (made != handlers_.end()) handler = made->second;
    folder = folder_;
  }
  // Called on a copy and without the lock, so a handler may itself call Serve or Requests.
  // Handlers can run on several worker threads at once and must guard their own state.
  if (handler) return handler(request);
  HttpResponse not_found;
  not_found.status = 404;
  not_found.headers.emplace_back("Content-Type", "text/plain");
  not_found.body = "not found";
  if (folder.empty() || request.path.empty() || request.path[0] != '/' ||
      request.path.find("..") != std::string::npos) {
    return not_found;
  }
  std::string relative = request.path.substr(1);
  // "/" becomes "index.html" and "/docs/" becomes "docs/index.html". The file is read anew for
  // each request, so changes on disk show at once.
  if (relative.empty() || relative.back() == '/') relative += "index.html";
  const std::filesystem::path file = std::filesystem::path(folder) / std::filesystem::u8path(relative);
  std::ifstream in(file, std::ios::binary);
  if (!in) return not_found;
  HttpResponse r;
  r.headers.emplace_back("Content-Type", ContentTypeFor(file));
  r.body.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return r;
}

void HttpServer::HandleConnection(SOCKET s) {
  DWORD timeout = kReceiveTimeoutMs;
  setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof timeout);
  std::string data;
  size_t head_end = std::string::npos;
  char buf[8192];
  // The timeout applies to each recv, not to the whole request. A peer that closes, stalls or
  // never ends its header leaves head_end at npos, and the connection is then closed without an
  // answer or a record.
  while ((head_end = data.find("\r\n\r\n")) == std::string::npos && data.size() < kMaxHeaderBytes) {
    const int n = recv(s, buf, sizeof buf, 0);
    if (n <= 0) break;
    data.append(buf, static_cast<size_t>(n));
  }
  HttpRequest request;
  // The two extra bytes keep the line break of the last header line; the body begins after all
  // four.
  bool parsed = head_end != std::string::npos && ParseHead(data.substr(0, head_end + 2), request);
  if (parsed) {
    request.body = data.substr(head_end + 4);
    const std::string length = request.Header("Content-Length");
    const size_t wanted = length.empty() ? 0 : std::strtoul(length.c_str(), nullptr, 10);
    // The first reads may already have brought part of the body. If the peer stops early, the
    // request is still answered with the shorter body.
    while (request.body.size() < wanted) {
      const int n = recv(s, buf, sizeof buf, 0);
      if (n <= 0) break;
      request.body.append(buf, static_cast<size_t>(n));
    }
  }
  if (parsed) {
    HttpResponse response = Respond(request);
    // Sleeps in steps of 10 ms so that stopping cuts the delay short; a delay of 25 takes three
    // steps. The response is still sent after a stop.
    for (unsigned waited = 0; waited < response.delay_ms; waited += 10) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_) break;
      }
      Sleep(10);
    }
    std::string out = "HTTP/1.1 " + std::to_string(response.status) + " " +
                      (response.reason.empty() ? ReasonPhrase(response.status) : response.reason) + "\r\n";
    // Headers set by the response take precedence; the defaults are added only where it has none.
    bool has_length = false, has_connection = false;
    for (const auto& [name, value] : response.headers) {
      has_length |= EqualsNoCase(name, "Content-Length");
      has_connection |= EqualsNoCase(name, "Connection");
      out += name + ": " + value + "\r\n";
    }
    if (!has_length) out += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
    if (!has_connection) out += "Connection: close\r\n";
    out += "\r\n";
    // A HEAD answer still states the length of the body it leaves out. This test must come before
    // the request is moved into the record.
    if (request.method != "HEAD") out += response.body;
    // Recorded before the answer goes out: a client that has read the whole answer finds its request here.
    {
      std::lock_guard<std::mutex> lock(mutex_);
      requests_.push_back(std::move(request));
    }
    answered_.notify_all();
    SendAll(s, out);
  }
  shutdown(s, SD_SEND);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Removed before the socket is closed. Otherwise the destructor could call shutdown on a
    // handle value the system has already given to another socket.
    open_.erase(s);
  }
  answered_.notify_all();
  closesocket(s);
}

}  // namespace hostsim
