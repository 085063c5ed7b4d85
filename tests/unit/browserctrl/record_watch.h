// Tells whether given heap blocks have been freed: the test binary replaces the global operator new and
// delete, and delete marks the watched blocks it frees.
#pragma once

namespace browserctrl_test {

// Watches |block| until ClearWatches; at most 256 blocks at a time.
void Watch(const void* block);
bool WasFreed(const void* block);
// The thread that first freed |block|; 0 while it is not freed.
unsigned long FreedOnThread(const void* block);
void ClearWatches();

}  // namespace browserctrl_test
