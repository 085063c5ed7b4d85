/*
 * Replaces the global allocation functions with malloc and free, so that operator delete can look
 * a block up in a fixed table of watched addresses before releasing it. Watch fills a slot and
 * then publishes it through g_used, which MarkFreed reads on whichever thread deletes. The queries
 * scan the same table and answer false or 0 for an address not found. The lookup touches static
 * atomics and allocates nothing, so it can run inside operator delete.
 */
#include "record_watch.h"

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

#include <windows.h>

namespace browserctrl_test {
namespace {

constexpr int kSlots = 256;
std::atomic<const void*> g_watched[kSlots];
std::atomic<bool> g_freed[kSlots];
std::atomic<unsigned long> g_freed_on[kSlots];
std::atomic<int> g_used{0};

void MarkFreed(void* block) {
  const int used = g_used.load(std::memory_order_acquire);
  for (int i = 0; i < used; ++i) {
    // exchange lets the first free of a slot record its thread; a later block at the same address
    // changes nothing.
    if (g_watched[i].load(std::memory_order_relaxed) == block && !g_freed[i].exchange(true)) {
      g_freed_on[i] = GetCurrentThreadId();
    }
  }
}

}  // namespace

void Watch(const void* block) {
  const int slot = g_used.load();
  if (slot >= kSlots) std::abort();
  // The slot is reset before the release store of g_used, so a thread that acquires the new count
  // finds it complete.
  g_freed[slot] = false;
  g_freed_on[slot] = 0;
  g_watched[slot] = block;
  g_used.store(slot + 1, std::memory_order_release);
}

bool WasFreed(const void* block) {
  const int used = g_used.load();
  for (int i = 0; i < used; ++i) {
    if (g_watched[i].load() == block) return g_freed[i].load();
  }
  return false;
}

unsigned long FreedOnThread(const void* block) {
  const int used = g_used.load();
  for (int i = 0; i < used; ++i) {
    if (g_watched[i].load() == block) return g_freed_on[i].load();
  }
  return 0;
}

void ClearWatches() {
  g_used = 0;
}

}  // namespace browserctrl_test

// The replaceable allocation functions; the sized and array forms of libstdc++ end in these.
void* operator new(std::size_t size) {
  // malloc(0) may return null, which the next line would take for exhausted memory.
  void* block = std::malloc(size ? size : 1);
  if (!block) throw std::bad_alloc();
  return block;
}

void* operator new[](std::size_t size) {
  return ::operator new(size);
}

void operator delete(void* block) noexcept {
  if (!block) return;
  browserctrl_test::MarkFreed(block);
  std::free(block);
}

void operator delete[](void* block) noexcept {
  ::operator delete(block);
}

void operator delete(void* block, std::size_t) noexcept {
  ::operator delete(block);
}

void operator delete[](void* block, std::size_t) noexcept {
  ::operator delete(block);
}
