// The `UniChar` string functions. None of them allocates or looks at an encoding.
#include "base/UnicodeText.h"

// Copies forwards, so dst must not start inside src's text: the terminator would be overwritten
// before it was read.
UniChar* Ustrcpy(UniChar* dst, const UniChar* src) {
  UniChar* out = dst;
  while ((*out++ = *src++) != 0) {
  }
  return dst;
}

UniChar* Ustrncpy(UniChar* dst, const UniChar* src, long n) {
  long i = 0;
  for (; i < n; ++i) {
    dst[i] = src[i];
    if (src[i] == 0) return dst;
  }
  // Reached when n runs out before the terminator; for n below 1 it writes the 0 at dst[0].
  dst[i] = 0;
  return dst;
}

UniChar* Ustrcat(UniChar* dst, const UniChar* src) {
  Ustrcpy(dst + Ustrlen(dst), src);
  return dst;
}

// Here n limits the characters appended, not the room in dst, which must also hold the existing
// text and the terminator.
UniChar* Ustrncat(UniChar* dst, const UniChar* src, long n) {
  UniChar* out = dst + Ustrlen(dst);
  for (long i = 0; i < n && src[i] != 0; ++i)
    *out++ = src[i];
  *out = 0;
  return dst;
}

long Ustrlen(const UniChar* s) {
  long length = 0;
  while (s[length] != 0)
    ++length;
  return length;
}

long Umbstrlen(const UniChar* s) {
  return Ustrlen(s);
}

long Umbstrnlen(const UniChar* s, unsigned long, long n) {
  long length = 0;
  // The count is tested before the character is read, so s needs no terminator within n
  // characters.
  while (length < n && s[length] != 0)
    ++length;
  return length;
}

UniChar* Ustrchr(const UniChar* s, UniChar c) {
  for (;; ++s) {
    if (*s == c) return const_cast<UniChar*>(s);
    if (*s == 0) return nullptr;
  }
}

int Ustrcmp(const UniChar* a, const UniChar* b) {
  for (;; ++a, ++b) {
    // A string that is a prefix of the other compares lower, because its 0 meets a larger
    // character.
    if (*a != *b) return static_cast<int>(*a) - static_cast<int>(*b);
    if (*a == 0) return 0;
  }
}

UniChar* Umemset(UniChar* p, UniChar c, long n) {
  for (long i = 0; i < n; ++i)
    p[i] = c;
  return p;
}
