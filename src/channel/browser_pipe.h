// Owns the client end of a host pipe and turns the connection's callback into virtual events.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "channel/pipe_connection.h"

class BrowserPipe {
 public:
  BrowserPipe() = default;
  // Detaches the connection first, so that a connection kept alive by another holder no longer calls in.
  virtual ~BrowserPipe();
  BrowserPipe(const BrowserPipe&) = delete;
  BrowserPipe& operator=(const BrowserPipe&) = delete;

  // The events run on the thread that polls the connection, inside the connection's lock; the base only
  // traces.
  virtual void OnPipeConnected();
  virtual void OnPipeDisconnected();
  virtual void OnPipeReadError();
  // Queues one pipe message; false only without a connection object.
  virtual bool Write(const uint8_t* bytes, size_t size);
  // Every pipe message of at least a PDU header's size.
  virtual void OnPipeMessageRead(const uint8_t* data, size_t size);

  // False when a client already exists; else whether one could be made.
  bool Connect(const std::string& pipe_name, uint32_t timeout_ms);
  std::shared_ptr<PipeClient> GetPipeClient() const { return client_; }

 private:
  static void OnPipeMessage(PipeEvent event, PipeConnection* connection, const uint8_t* data, size_t size,
                            void* context);

  std::shared_ptr<PipeClient> client_;
};
