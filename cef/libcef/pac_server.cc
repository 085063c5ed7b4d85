/*
 * Gives a PAC script held in memory a loopback HTTP URL. Serve files the script under a path and
 * builds the URL, while a detached thread accepts connections one at a time and has Answer look
 * the requested path up. Callers and that thread meet in the two maps, which the mutex guards.
 */
#include "libcef/pac_server.h"

#include <winsock2.h>

#include <map>
#include <mutex>
#include <thread>

namespace cef_standin {
namespace {

class PacServer {
 public:
  static PacServer* Get() {
    static PacServer* const server = new PacServer();  // Lives with the process.
    return server;
  }

  std::wstring Serve(const std::string& script) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Still 0 when the constructor gave up before the listener was ready.
    if (port_ == 0)
      return std::wstring();
    std::string& path = paths_[script];
    // A script served before keeps its path. The lookup above has already inserted a new one, so
    // size() counts it: the first script gets /1.pac, the second /2.pac.
    if (path.empty())
      path = "/" + std::to_string(paths_.size()) + ".pac";
    scripts_[path] = script;
    return L"http://127.0.0.1:" + std::to_wstring(port_) +
           std::wstring(path.begin(), path.end());
  }

 private:
  PacServer() {
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0)
      return;
    listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address = {};
    // The port stays 0, so the system picks a free one; getsockname below reads it back.
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof(address);
    if (listener_ == INVALID_SOCKET ||
        bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        listen(listener_, SOMAXCONN) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      return;
    }
    port_ = ntohs(address.sin_port);
    // Started last, because the thread reads listener_ without taking the lock.
    std::thread([this] { AcceptLoop(); }).detach();
  }

  void AcceptLoop() {
    for (;;) {
      SOCKET connection = accept(listener_, nullptr, nullptr);
      if (connection == INVALID_SOCKET)
        return;
      Answer(connection);
      closesocket(connection);
    }
  }

  void Answer(SOCKET connection) {
    std::string request;
    char buffer[2048];
    // The headers may arrive in pieces; a blank line ends them.
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
      const int got = recv(connection, buffer, sizeof(buffer), 0);
      if (got <= 0)
        return;
      request.append(buffer, got);
    }
    const size_t start = request.find(' ');
    // The path lies between the first two spaces: "GET /1.pac HTTP/1.1" gives "/1.pac".
    const size_t end = start == std::string::npos ? start : request.find(' ', start + 1);
    const std::string path =
        end == std::string::npos ? std::string() : request.substr(start + 1, end - start - 1);
    std::string body;
    bool found = false;
    {
      // The script is copied out, so the lock isn't held while sending.
      std::lock_guard<std::mutex> lock(mutex_);
      auto it = scripts_.find(path);
      if (it != scripts_.end()) {
        body = it->second;
        found = true;
      }
    }
    const std::string response =
        std::string(found ? "HTTP/1.1 200 OK\r\n" : "HTTP/1.1 404 Not Found\r\n") +
        "Content-Type: application/x-ns-proxy-autoconfig\r\nContent-Length: " +
        std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    send(connection, response.data(), static_cast<int>(response.size()), 0);
  }

  std::mutex mutex_;
  SOCKET listener_ = INVALID_SOCKET;
  unsigned short port_ = 0;
  std::map<std::string, std::string> paths_;    // script -> path; guarded by |mutex_|
  std::map<std::string, std::string> scripts_;  // path -> script; guarded by |mutex_|
};

}  // namespace

std::wstring ServePacScript(const std::string& script) {
  return PacServer::Get()->Serve(script);
}

}  // namespace cef_standin
