/*
 * Holds the one connection object, forwards writes to it, and sorts its callback events into the
 * virtual methods that a derived class overrides.
 */
#include "channel/browser_pipe.h"

#include "channel/pdu.h"
#include "foundation/trace.h"

NUV_TRACE_FILE("browser_pipe.cpp")

BrowserPipe::~BrowserPipe() {
  if (client_) {
    // Derived parts are already destroyed here, so a class that overrides the events has to detach
    // in its own destructor as well.
    client_->SetCallback(nullptr, nullptr);
    client_.reset();
  }
}

void BrowserPipe::OnPipeConnected() { TRACE_PIPE_EVENT("BrowserPipe::OnPipeConnected"); }

void BrowserPipe::OnPipeDisconnected() { TRACE_PIPE_EVENT("BrowserPipe::OnPipeDisconnected"); }

void BrowserPipe::OnPipeReadError() { TRACE_PIPE_FAILURE("BrowserPipe::OnPipeReadError"); }

bool BrowserPipe::Write(const uint8_t* bytes, size_t size) {
  if (!client_) {
    TRACE_PIPE_FAILURE("BrowserPipe::Write", "no connection");
    return false;
  }
  return client_->Write(bytes, size);
}

void BrowserPipe::OnPipeMessageRead(const uint8_t* /*data*/, size_t size) {
  TRACE_PIPE_EVENT("BrowserPipe::OnPipeMessageRead", static_cast<uint64_t>(size));
}

bool BrowserPipe::Connect(const std::string& pipe_name, uint32_t timeout_ms) {
  if (client_) return false;
  // The callback gets a plain pointer to this object, which is why the destructor has to detach
  // it. After a failed attempt client_ stays null and Connect may be called again.
  client_ = PipeClient::Create(pipe_name, &BrowserPipe::OnPipeMessage, this, timeout_ms);
  return client_ != nullptr;
}

void BrowserPipe::OnPipeMessage(PipeEvent event, PipeConnection* /*connection*/, const uint8_t* data, size_t size,
                                void* context) {
  BrowserPipe* self = static_cast<BrowserPipe*>(context);
  switch (event) {
    case PipeEvent::Data:
      // Overriders read the header and subtract its size without a check of their own.
      if (size >= pdu::kHeaderSize) {
        self->OnPipeMessageRead(data, size);
      } else {
        TRACE_PIPE_FAILURE("BrowserPipe::OnPipeMessage", "short message, expected", pdu::kHeaderSize,
                           static_cast<uint64_t>(size));
        self->OnPipeReadError();
      }
      return;
    case PipeEvent::Connected:
      self->OnPipeConnected();
      return;
    case PipeEvent::Disconnected:
      self->OnPipeDisconnected();
      return;
  }
  self->OnPipeReadError();
}
