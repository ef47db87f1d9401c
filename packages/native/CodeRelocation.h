// Code relocation: moves the absolute addresses inside a package's native code binary to the address
// at which the native world places a copy of it, from the relocation block that the package carries
// behind its directory. Nothing here throws, prints or allocates.
#pragma once

class RefVar;

// Answers whether the code binary comes from a loaded package with valid relocation data; with apply,
// also patches the words of `destination` (a copy of the binary's `length` data bytes, seen by ARM code
// at `address`) that the block names. Words outside the copy, or straddling its end, are left alone.
bool RelocateCode(const RefVar& code, unsigned char* destination, unsigned int length, unsigned int address,
                  bool apply);
