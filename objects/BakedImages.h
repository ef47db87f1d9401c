// Baked images: the ROM area that importing a built-objects file makes, saved with a header so that
// mapping the file back at the address where it was made gives usable host objects with no conversion.
// Reserving and mapping memory at fixed addresses is the embedding host's job: it hands two mappers to
// `SetHostMappers`, and without them baking and loading baked images fail with -10006.
#pragma once

#include <cstdint>

// Reserves writable memory of size bytes at address; null when it cannot.
using HostReserveAtProc = void* (*)(unsigned long address, unsigned long size);
// Maps size bytes of the file at address (writable, private); null when it cannot.
using HostMapFileAtProc = void* (*)(const char* path, unsigned long address, unsigned long size);
// The same for the file open at descriptor, which stays open.
using HostMapDescriptorAtProc = void* (*)(int descriptor, unsigned long address, unsigned long size);

extern HostReserveAtProc gReserveAt;
extern HostMapFileAtProc gMapFileAt;
extern HostMapDescriptorAtProc gMapDescriptorAt;
extern char* gArena;      // the baking arena
extern char* gArenaNext;  // its next free byte
extern char* gArenaEnd;   // its end
extern int gBaking;       // 1 while a built-objects file is imported into the arena
extern unsigned long gMappedBytes;

// Version 2 ends the image with a record trailer (see BakedImages.cpp); an image of version 1 has none
// and is still adopted, holding no record.
constexpr uint32_t kBakedImageVersion = 2;
// Says how this build lays out host objects, so that an image from another layout is refused.
constexpr uint32_t kBakedLayoutCode = 0x8C081008;
constexpr unsigned long kBakedHeaderSize = 192;
constexpr unsigned long kBakedStampLimit = 60;

void SetHostMappers(HostReserveAtProc reserveAt, HostMapFileAtProc mapFileAt,
                    HostMapDescriptorAtProc mapDescriptorAt = nullptr);
// Makes the program's own record of an image while it is baked, once its objects are imported and the
// ROM's constants set: puts it in the arena (`ArenaAlloc`) and answers it and its length, or null for
// none. The record is handed back only to a start that adopts the image as its own.
using BakedRecordMakerProc = const void* (*)(unsigned long* length);
void SetBakedRecordMaker(BakedRecordMakerProc maker);
// The record of the image adopted as the program's own (`AdoptProgramBakedObjects`) while its ROM area
// is the one in use; null (length 0) otherwise: for a built file, an image imported the checked way,
// an image of version 1 or one baked without a record.
const void* ProgramBakedRecord(unsigned long* length);
unsigned long DefaultBakedObjectsBase();
// Imports the built-objects file into an arena reserved at base (0: the default) of size bytes and
// writes the arena with its header to baked. 0, -10006 or -10007.
long BakeBuiltObjectsFile(const char* built, const char* baked, unsigned long base, unsigned long size);
// The next 8-aligned piece of the arena; null when it does not fit.
void* ArenaAlloc(unsigned long size);
long ImportBakedObjectsFromFile(const char* path);
// The program's own baked image, made by its build beside its built-objects file with the same stamp:
// mapped at its base and adopted with its header, ranges and tables checked but its objects not walked
// (a start touches only the pages it reads). Says nothing when it cannot be mapped there; the caller
// then imports the built file. 0, -10006 or -10007.
long AdoptProgramBakedObjects(const char* path);
// The same for the image open at descriptor, whose first headLength bytes (at least its first 96) and
// size the caller has read: mapped through the descriptor (`gMapDescriptorAt`), which stays open, so
// the file is neither opened nor read again. 0, -10006 or -10007.
long AdoptProgramBakedObjectsFrom(int descriptor, const void* head, unsigned long headLength,
                                  unsigned long fileSize);
// Adopts a baked image already mapped at its base. 0, -10006 or -10007.
long ImportBakedObjects(const void* image, unsigned long size);
// The stamp of a baked image (size at least 96 and the right magic); null (length 0) otherwise.
const void* BakedObjectsStamp(const void* data, unsigned long size, unsigned long* length);
