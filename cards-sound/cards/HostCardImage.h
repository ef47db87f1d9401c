// Host card image files: how a flash card image is written, how an image file's trailer is checked
// when it is inserted, and how a card's information bytes are laid into its attribute window.
//
// An image file, numbers big-endian 32-bit:
//   0       S bytes   common memory (0xFF when created)
//   S       C bytes   the card information (CIS)
//   S + C   m bytes   the card's name with its terminating 0
//   end-52  52 bytes  trailer: name length, name offset, reserved length, reserved offset, CIS length,
//                     CIS offset, common size, common offset, card type (5 flash, 13 ATA), reserved (1),
//                     "TLinearCard" 00
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

constexpr unsigned long kHostCardTrailerSize = 52;
constexpr unsigned long kHostCardAttributeWindowSize = 262144;
constexpr unsigned long kHostCardMaxCISSize = 131072;
constexpr unsigned long kHostCardTypeFlash = 5;
constexpr unsigned long kHostCardTypeATA = 13;
constexpr unsigned long kHostCardSectorSize = 512;

// Writes a new flash card image of sizeMB megabytes (even, 2 to 64) named `name` (null or empty:
// "Flash card"). 0, -10006 (bad size, the file cannot be created or written), -10007 (no memory).
long HostCardCreate(const char* path, unsigned long sizeMB, const char* name);

// What an image file's trailer says, once checked against the file's length.
struct SHostCardTrailer {
  unsigned long nameLength = 0;
  unsigned long nameOffset = 0;
  unsigned long cisLength = 0;
  unsigned long cisOffset = 0;
  unsigned long commonSize = 0;
  unsigned long commonOffset = 0;
  unsigned long cardType = 0;
};

// Reads and checks the trailer of an open image file: the magic, the name, CIS and common ranges
// inside the file, a CIS of at most 131,072 bytes, a common size not 0 (a multiple of 512 for an ATA
// card). 0 or -10006.
long HostCardReadTrailer(std::FILE* file, SHostCardTrailer& trailer);

// Lays the card information into an attribute window: window byte i holds CIS byte ((i >> 1) XOR 1)
// when there is one, else 0, so that CIS byte k lies at window offset (2k) XOR 3.
void HostCardFillAttributeWindow(const uint8_t* cis, unsigned long cisLength, uint8_t* window,
                                 unsigned long windowSize);
