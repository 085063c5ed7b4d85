#include "http_test_server.h"

#include <ws2tcpip.h>

#include <algorithm>
#include <cctype>

namespace standin_test {
namespace {

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

int BoundPort(SOCKET s) {
  sockaddr_in address = {};
  int length = sizeof(address);
  getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
  return ntohs(address.sin_port);
}

SOCKET ListenLocal() {
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;  // A free port.
  bind(s, reinterpret_cast<sockaddr*>(&address), sizeof(address));
  return s;
}

}  // namespace

HttpTestServer::HttpTestServer() {
  WSADATA data;
  WSAStartup(MAKEWORD(2, 2), &data);
  listener_ = ListenLocal();
  listen(listener_, 16);
  port_ = BoundPort(listener_);
  thread_ = std::thread([this] { Serve(); });
}

HttpTestServer::~HttpTestServer() {
  stopping_ = true;
  closesocket(listener_);
  if (thread_.joinable())
    thread_.join();
  WSACleanup();
}

void HttpTestServer::Route(const std::string& path, Response response) {
  std::lock_guard<std::mutex> lock(mutex_);
  routes_[path] = std::move(response);
}

void HttpTestServer::Route(const std::string& path,
                           std::function<Response(const Request&)> handler) {
  std::lock_guard<std::mutex> lock(mutex_);
  handlers_[path] = std::move(handler);
}

std::string HttpTestServer::Url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<HttpTestServer::Request> HttpTestServer::requests() {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

int HttpTestServer::RefusedPort() {
  WSADATA data;
  WSAStartup(MAKEWORD(2, 2), &data);
  // Bound but never listening: connections to it are refused.
  SOCKET s = ListenLocal();
  const int port = BoundPort(s);
  closesocket(s);
  WSACleanup();
  return port;
}

void HttpTestServer::Serve() {
  while (!stopping_) {
    SOCKET client = accept(listener_, nullptr, nullptr);
    if (client == INVALID_SOCKET)
      return;
    Handle(client);
    closesocket(client);
  }
}

void HttpTestServer::Handle(SOCKET client) {
  std::string raw;
  char buffer[4096];
  while (raw.find("\r\n\r\n") == std::string::npos) {
    const int n = recv(client, buffer, sizeof(buffer), 0);
    if (n <= 0)
      return;
    raw.append(buffer, static_cast<size_t>(n));
  }
  Request request;
  const size_t line_end = raw.find("\r\n");
  const std::string line = raw.substr(0, line_end);
  request.method = line.substr(0, line.find(' '));
  request.path = line.substr(line.find(' ') + 1);
  request.path = request.path.substr(0, request.path.find(' '));
  size_t pos = line_end + 2;
  while (pos < raw.size()) {
    const size_t end = raw.find("\r\n", pos);
    if (end == pos || end == std::string::npos)
      break;
    const std::string header = raw.substr(pos, end - pos);
    const size_t colon = header.find(':');
    if (colon != std::string::npos) {
      std::string value = header.substr(colon + 1);
      value.erase(0, value.find_first_not_of(' '));
      request.headers[Lower(header.substr(0, colon))] = value;
    }
    pos = end + 2;
  }
  Response response;
  std::function<Response(const Request&)> handler;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.push_back(request);
    auto it = routes_.find(request.path);
    auto with = handlers_.find(request.path);
    if (with != handlers_.end()) {
      handler = with->second;
    } else if (it != routes_.end()) {
      response = it->second;
    } else {
      response.status = 404;
      response.reason = "Not Found";
      response.body = "<html><head><title>Missing</title></head></html>";
    }
  }
  if (handler)
    response = handler(request);
  std::string out = "HTTP/1.1 " + std::to_string(response.status) + " " +
                    response.reason + "\r\n";
  bool has_type = false;
  for (const auto& [name, value] : response.headers) {
    out += name + ": " + value + "\r\n";
    has_type = has_type || Lower(name) == "content-type";
  }
  if (!has_type)
    out += "Content-Type: text/html; charset=utf-8\r\n";
  out += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
  out += "Connection: close\r\n\r\n" + response.body;
  send(client, out.data(), static_cast<int>(out.size()), 0);
  shutdown(client, SD_SEND);
}

}  // namespace standin_test
