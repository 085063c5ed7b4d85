/*
 * Closes a held handle on destruction or replacement, skipping both empty values.
 */
#include "channel/handle.h"

Handle::~Handle() { Reset(); }

void Handle::Reset(HANDLE handle) {
  if (IsValid()) CloseHandle(handle_);
  handle_ = handle;
}

SimpleEvent::SimpleEvent() : Handle(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
