// A pipe client without a pipe: every PDU the control queues is decoded (with the host simulator's own
// codec) and kept, with whether it was queued on CEF's UI thread. A test can make it refuse a PDU type.
#pragma once

#include <cstdint>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "channel/browser_pipe_client.h"
#include "hostsim/pdu.h"
#include "include/cef_task.h"

namespace notifications_test {

struct SentPdu {
  hostsim::Pdu pdu;
  bool on_ui_thread = false;
};

class RecordingPipeClient : public BrowserPipeClient {
 public:
  RecordingPipeClient() : BrowserPipeClient(nullptr) {}

  // PDUs of this name (as the host simulator names them) are refused from now on.
  void Refuse(const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    refused_.insert(name);
  }
  std::vector<SentPdu> Sent() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return sent_;
  }
  std::vector<hostsim::Pdu> SentNamed(const std::string& name) const {
    std::vector<hostsim::Pdu> found;
    for (const SentPdu& s : Sent()) {
      if (s.pdu.name == name) found.push_back(s.pdu);
    }
    return found;
  }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const SentPdu& s : Sent()) names.push_back(s.pdu.name);
    return names;
  }
  // PDUs of this name make the write throw from now on.
  void ThrowOn(const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    thrown_.insert(name);
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    sent_.clear();
  }

  // BrowserPipe methods:
  bool Write(const uint8_t* bytes, size_t size) override {
    hostsim::Pdu pdu = hostsim::Decode(hostsim::Direction::kClientToHost, hostsim::Bytes(bytes, bytes + size));
    std::lock_guard<std::mutex> lock(mutex_);
    if (thrown_.count(pdu.name)) throw std::runtime_error("write of " + pdu.name + " threw");
    if (refused_.count(pdu.name)) return false;
    sent_.push_back(SentPdu{std::move(pdu), CefCurrentlyOn(TID_UI)});
    return true;
  }

 private:
  mutable std::mutex mutex_;
  std::set<std::string> refused_;
  std::set<std::string> thrown_;
  std::vector<SentPdu> sent_;
};

}  // namespace notifications_test
