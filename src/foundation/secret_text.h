// Text that holds a secret (a password) is wiped before its memory goes back to the heap. Plain C++ without
// platform calls, so that code built natively for fuzzing can use it too.
#pragma once

#include <string>

// Zeroes every character that the string's storage can hold, then empties it. The writes go through a
// volatile pointer so that the compiler cannot drop them as dead stores.
inline void WipeSecret(std::wstring& text) {
  text.resize(text.capacity());
  volatile wchar_t* characters = text.data();
  for (size_t i = 0; i < text.size(); ++i) characters[i] = 0;
  text.clear();
}
