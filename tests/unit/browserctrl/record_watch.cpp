/*
 * Replaces the global allocation functions so that a test can ask what became of heap blocks. A
 * non-null block given to operator delete is first compared with the watched addresses, then
 * searched for the watched secret, and released only after that, while its contents can still be
 * read. The shared state is fixed arrays and atomics, because this code runs inside delete, on
 * whichever thread frees, and must not allocate.
 */
#include "record_watch.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <malloc.h>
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
    // The exchange lets only the first free of a watched address record its thread; a later block
    // at the same address leaves it alone.
    if (g_watched[i].load(std::memory_order_relaxed) == block && !g_freed[i].exchange(true)) {
      g_freed_on[i] = GetCurrentThreadId();
    }
  }
}

// The secret's characters while it is watched.
std::atomic<const wchar_t*> g_secret{nullptr};
std::atomic<size_t> g_secret_length{0};
std::atomic<bool> g_secret_freed{false};

// Searches without allocating: it runs inside operator delete.
void SearchForSecret(void* block) {
  const wchar_t* secret = g_secret.load(std::memory_order_acquire);
  if (!secret) return;
  const size_t needle = g_secret_length.load() * sizeof(wchar_t);
  const size_t size = _msize(block);
  // _msize answers -1 on error. A block shorter than the secret cannot hold it: 5 characters need
  // 10 bytes.
  if (needle == 0 || size == static_cast<size_t>(-1) || size < needle) return;
  const auto* bytes = static_cast<const unsigned char*>(block);
  const auto* pattern = reinterpret_cast<const unsigned char*>(secret);
  if (std::search(bytes, bytes + size, pattern, pattern + needle) != bytes + size) g_secret_freed = true;
}

}  // namespace

void WatchSecret(const std::wstring& secret) {
  g_secret_freed = false;
  g_secret_length = secret.size();
  // Stored last: a delete that acquires this pointer also sees the length set above.
  g_secret.store(secret.c_str(), std::memory_order_release);
}

bool SecretFreed() {
  return g_secret_freed.load();
}

void StopWatchingSecret() {
  g_secret = nullptr;
}

void Watch(const void* block) {
  const int slot = g_used.load();
  if (slot >= kSlots) std::abort();
  g_freed[slot] = false;
  g_freed_on[slot] = 0;
  g_watched[slot] = block;
  // Raises the count only after the slot is filled, since MarkFreed reads the slots below it.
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
  // One byte for an empty request, so that null can only mean failure.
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
  browserctrl_test::SearchForSecret(block);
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
