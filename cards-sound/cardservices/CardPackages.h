// How card services reach the package manager, which lies above them: calls that the packages library
// installs. Until then loading a package answers -10006 and removing one does nothing.
#pragma once

class CPipe;

// The first word of a package's source type for a card: bit 0 in memory, bits 8 to 15 the kind (1 = a
// card), bits 16 to 31 the socket.
constexpr unsigned long kCardSourceInMemory = 0x103;
constexpr unsigned long kCardSourcePipe = 0x102;
inline unsigned long CardPackageSource(unsigned long socket, unsigned long kind) {
  return (socket & 0xFFFF) << 16 | kind;
}

// The package manager's code for bytes that are not a whole package.
constexpr long kCardErrBadPackage = -10401;

struct CardPackageCalls {
  // Installs the package at the address (it stays there while installed); out its id.
  long (*loadFromMemory)(void* package, unsigned long sourceFormat, unsigned long* packageId) = nullptr;
  // Installs the package read from the pipe; out its id.
  long (*loadFromPipe)(CPipe* pipe, unsigned long sourceFormat, unsigned long* packageId) = nullptr;
  long (*remove)(unsigned long packageId) = nullptr;
  // The size the package's header gives, or a negative error when the bytes do not begin a package.
  long (*packageSize)(const void* bytes, unsigned long available) = nullptr;
  // Makes the part handler of card handler parts for the server (once), in the calling task's world.
  void (*initCardPartHandler)(void* server) = nullptr;
};
extern CardPackageCalls gCardPackageCalls;

// The calls themselves.
long LoadCardPackageFromMemory(void* package, unsigned long available, unsigned long sourceFormat,
                               unsigned long* packageId);
long LoadCardPackageFromPipe(CPipe* pipe, unsigned long sourceFormat, unsigned long* packageId);
void RemoveCardPackage(unsigned long packageId);
