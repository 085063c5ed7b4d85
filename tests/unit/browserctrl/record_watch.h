// Tells whether given heap blocks have been freed, and whether a freed block still held a secret: the test
// binary replaces the global operator new and delete, and delete marks the watched blocks it frees and
// searches each block for the watched secret.
#pragma once

#include <string>

namespace browserctrl_test {

// Watches |block| until ClearWatches; at most 256 blocks at a time.
void Watch(const void* block);
bool WasFreed(const void* block);
// The thread that first freed |block|; 0 while it is not freed.
unsigned long FreedOnThread(const void* block);
void ClearWatches();

// From now on every block freed (on any thread) is searched for the UTF-16 characters of |secret|, which
// must stay alive, unchanged, until StopWatchingSecret.
void WatchSecret(const std::wstring& secret);
// Whether a block holding the secret was freed since WatchSecret.
bool SecretFreed();
void StopWatchingSecret();

}  // namespace browserctrl_test
