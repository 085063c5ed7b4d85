// A tiny HTTP/1.1 server on 127.0.0.1 (Winsock), for pages the stand-in
// fetches. One request per connection; each answered from a route table.
#ifndef TESTS_UNIT_CEFSTANDIN_HTTP_TEST_SERVER_H_
#define TESTS_UNIT_CEFSTANDIN_HTTP_TEST_SERVER_H_

#include <winsock2.h>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace standin_test {

class HttpTestServer {
 public:
  struct Response {
    int status = 200;
    std::string reason = "OK";
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
  };
  struct Request {
    std::string method;
    std::string path;
    std::map<std::string, std::string> headers;  // Lower-case names.
  };

  HttpTestServer();
  ~HttpTestServer();

  void Route(const std::string& path, Response response);
  // Answers |path| with what |handler| makes of each request (called on the server's thread).
  void Route(const std::string& path, std::function<Response(const Request&)> handler);
  std::string Url(const std::string& path) const;
  std::vector<Request> requests();

  // A port nothing listens on.
  static int RefusedPort();

 private:
  void Serve();
  std::map<std::string, std::function<Response(const Request&)>> handlers_;
  void Handle(SOCKET client);

  SOCKET listener_ = INVALID_SOCKET;
  int port_ = 0;
  std::atomic_bool stopping_{false};
  std::mutex mutex_;
  std::map<std::string, Response> routes_;
  std::vector<Request> requests_;
  std::thread thread_;
};

}  // namespace standin_test

#endif  // TESTS_UNIT_CEFSTANDIN_HTTP_TEST_SERVER_H_
