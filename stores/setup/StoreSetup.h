// Mounting the system's one internal store at start-up and making sure its factory soups exist. An
// embedding host may name a store file and choose the size and layout of a new flash file before
// `HostMountStores` runs; the command-line program names none, so its store lives in memory.
#pragma once

#include "objects/Ref.h"

class RefVar;

// Module state, set before mounting and read once.
extern const char* gStoreFile;       // the store file's path (borrowed, not copied); null: none
extern unsigned long gNewFlashSize;  // the size of a flash file made from scratch; 4 MB until set
extern unsigned char gNewFlashFlat;  // a new flash file is flat rather than sparse
extern unsigned char gRestored;      // the store came from an existing file
extern unsigned char gMounted;       // mounting has been tried; later calls do nothing

constexpr unsigned long kInternalStoreSize = 4194304;

// A soup that every internal store has: its name and the ROM magic pointer (table 0) of the array of
// index descriptions it is created with.
struct SFactorySoup {
  const char* name;
  long indexesMagicPointer;
};
extern const SFactorySoup gFactorySoups[];
extern const long gFactorySoupCount;

// The size must be a flash size (4 MB times a power of two up to 128 MB), else the flash file is
// refused at mounting.
void HostSetNewFlash(unsigned long size, unsigned char flat);
void HostSetStoreFile(const char* path);
const char* HostGetStoreFile();
bool HostStoreWasRestored();

// Registers the coders and companders that the stores read and write their objects with when
// the class registry runs: the LZ decompressor, the Unicode compressor and decompressor, the store
// companders. (The packages' page decompressors and package stores join them when packages exist.)
// The store set-up calls it once, as it mounts the stores; a second registration only counts again.
void InitializeStoreDecompressors();
// The packages subsystem's page decompressors and package store, registered with the above through
// this hook once that subsystem installs it; null until then.
extern void (*gStorePackageDecompressorsHook)();

// Mounts the internal store, once; reports problems on standard error and never throws.
void HostMountStores();
// Creates the factory soups missing on a store frame. Each is only stored, and opened when first asked
// for, as the soups of a store an earlier run wrote.
void HostPrepareStore(const RefVar& store);
