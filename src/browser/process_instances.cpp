#include "browser/process_instances.h"

#include <atomic>

#include "foundation/trace.h"

NUV_TRACE_FILE("process_instances.cpp")

namespace {

// Changed on the UI thread only; read there too.
std::atomic<int> g_live_instances{0};

}  // namespace

void ProcessInstances::InstanceBegan() {
  const int live = ++g_live_instances;
  TRACE_FLOW("ProcessInstances::InstanceBegan", live);
}

bool ProcessInstances::InstanceEnded() {
  const int live = --g_live_instances;
  TRACE_FLOW("ProcessInstances::InstanceEnded", live);
  if (live < 0) {
    TRACE_ERROR("ProcessInstances::InstanceEnded", "more ends than instances");
    g_live_instances = 0;
    return false;
  }
  return live == 0;
}

int ProcessInstances::Live() {
  return g_live_instances.load();
}
