// Every trace site on for the life of the object, through the trace facility's replaceable function table,
// keeping each argument of each trace message as its bytes.
#pragma once

#include <functional>
#include <string>
#include <vector>

class TraceCapture {
 public:
  TraceCapture();   // Registers the provider and enables every flag and level.
  ~TraceCapture();  // Unregisters and puts the real functions back.
  TraceCapture(const TraceCapture&) = delete;
  TraceCapture& operator=(const TraceCapture&) = delete;

  // The arguments traced so far (narrow texts as their bytes, wide texts as their UTF-16 bytes).
  const std::vector<std::string>& args() const;
  // Whether a traced argument holds |text|, narrow or as UTF-16.
  bool Mentions(const std::string& text) const;
  // Runs |hook| with the arguments of each trace message (as args() keeps them) as it is sent, on the
  // thread that traces; the first argument of most is "Class::Method" with its NUL.
  void SetHook(std::function<void(const std::vector<std::string>& message)> hook);
};
