// The browser instances that this process serves, counted on the UI thread: an instance counts from the
// creation of its instance window until it has ended (its last browser closed, or its window gone without
// a browser ever open). The instance window ends CEF's message loop, and with it the process, when the last
// one has ended.
#pragma once

class ProcessInstances {
 public:
  ProcessInstances() = delete;

  // An instance window exists.
  static void InstanceBegan();
  // An instance has ended; true when it was the last.
  static bool InstanceEnded();
  // The instances that have not ended.
  static int Live();
};
