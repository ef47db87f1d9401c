// Card handler parts and the package calls of card services.
#include "packages/CardPartHandler.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "cards-sound/cardservices/CardPackages.h"
#include "cards-sound/cardservices/CardServer.h"
#include "packages/PackageClient.h"
#include "packages/PackageErrors.h"
#include "packages/PackageIterator.h"
#include "packages/PackageLoader.h"
#include "packages/ProtocolParts.h"
#include "stores/cards-standin/CardServices.h"

// Adds the card handler that a package part brings to a card server, and takes it away again with
// the part. InitCardPartHandler makes the one shared handler and gives it its server. Install then
// finds a host class for the part, adds it for one socket or for all of them, and leaves a record
// from which Remove undoes the same additions. InstallCardPackageCalls separately fills a table of
// function pointers with thin wrappers over the package calls.
TCardPartHandler* gCardPartHandler = nullptr;

namespace card_part_handler {

constexpr char kCardHandlerInterface[] = "TCardHandler";
constexpr unsigned long kSourceKindCard = 1;

bool FromCard(const unsigned char* source) {
  return source[1] == kSourceKindCard;
}

unsigned long SocketOf(const unsigned char* source) {
  return static_cast<unsigned long>(source[2]) << 8 | source[3];
}

long LoadFromMemory(void* package, unsigned long sourceFormat, unsigned long* packageId) {
  return LoadPackage(static_cast<char*>(package), SourceType{sourceFormat, 0}, packageId);
}

long LoadFromPipe(CPipe* pipe, unsigned long sourceFormat, unsigned long* packageId) {
  return LoadPackage(pipe, SourceType{sourceFormat, 0}, packageId);
}

long Remove(unsigned long packageId) {
  return RemovePackage(packageId);
}

// One long carries either the size or an error code. Null or empty input is refused before the
// iterator is built, and a nonzero result of Init is returned in place of the size.
long SizeOf(const void* bytes, unsigned long available) {
  if (bytes == nullptr || available == 0) return kPackageErrBadPackage;
  TPackageIterator iterator(bytes, available);
  long result = iterator.Init();
  return result != 0 ? result : static_cast<long>(iterator.PackageSize());
}

void InitForServer(void* server) {
  InitCardPartHandler(static_cast<TCardServer*>(server));
}

}  // namespace card_part_handler

using namespace card_part_handler;

// The first server stays in use, since later calls return at once. If the allocation fails the
// pointer remains null, so a later call tries again.
void InitCardPartHandler(TCardServer* server) {
  if (gCardPartHandler != nullptr) return;
  gCardPartHandler = new (std::nothrow) TCardPartHandler;
  if (gCardPartHandler != nullptr) gCardPartHandler->Init(kCardHandlerPartType, nullptr, server);
}

void InstallCardPackageCalls() {
  gCardPackageCalls.loadFromMemory = LoadFromMemory;
  gCardPackageCalls.loadFromPipe = LoadFromPipe;
  gCardPackageCalls.remove = Remove;
  gCardPackageCalls.packageSize = SizeOf;
  gCardPackageCalls.initCardPartHandler = InitForServer;
}

long TCardPartHandler::Init(unsigned long type, char*, TCardServer* server) {
  fServer = server;
  return TPartHandler::Init(type);
}

long TCardPartHandler::Install(const PartId&, SourceType type, PartInfo* info) {
  // A part without both flags is passed over with 0 and no remove object, so the package itself
  // does not fail.
  if (info == nullptr || info->autoLoad == 0 || info->autoCopy == 0) return 0;
  const void* data = reinterpret_cast<const void*>(GetSourcePtr());
  if (data == nullptr) return 0;
  // The part holds the class information of ARM code; a host class registered under its names stands
  // in for it.
  const TClassInfo* record = nullptr;
  ROMClassInfoNames names;
  const bool named = ReadROMClassInfo(data, info->size, &names);
  if (IsProtocolStandIn(data))
    record = static_cast<const TClassInfo*>(data);
  else if (named && std::strcmp(names.interface, kCardHandlerInterface) == 0)
    record = ProtocolStandInFor(names.implementation, names.interface);
  if (record == nullptr || std::strcmp(record->InterfaceName(), kCardHandlerInterface) != 0) {
    if (named && std::strcmp(names.interface, kCardHandlerInterface) == 0)
      std::fprintf(stderr, "[pcmcia] card handler %s: ARM code with no host stand-in; not added\n",
                   names.implementation);
    return 0;
  }
  // The record is allocated before the server is touched, so no handler is added that Remove could
  // not find again.
  auto* remove = new (std::nothrow) SCardPartRemoveRecord;
  if (remove == nullptr) return 0;
  // The upper half of the format goes in high byte first: 0x00020103 becomes {3, 1, 0, 2}, which
  // FromCard takes for a card and SocketOf for socket 2.
  remove->source[0] = static_cast<unsigned char>(type.format);
  remove->source[1] = static_cast<unsigned char>(type.format >> 8);
  remove->source[2] = static_cast<unsigned char>(type.format >> 24);
  remove->source[3] = static_cast<unsigned char>(type.format >> 16);
  remove->classInfo = record;
  if (fServer != nullptr) {
    if (FromCard(remove->source)) {
      fServer->AddCardHandler(SocketOf(remove->source), record);
    } else {
      for (int socket = 0; socket < gNumberOfHWSockets; ++socket)
        fServer->AddCardHandler(static_cast<unsigned long>(socket), record);
    }
  }
  // From here the record belongs to the installed part; it comes back as removeObject, and Remove
  // deletes it.
  SetRemoveObjPtr(reinterpret_cast<long>(remove));
  return 0;
}

long TCardPartHandler::Remove(const PartId&, unsigned long, long removeObject) {
  auto* remove = reinterpret_cast<SCardPartRemoveRecord*>(removeObject);
  if (remove == nullptr) return 0;
  if (fServer != nullptr) {
    if (FromCard(remove->source)) {
      fServer->RemoveCardHandler(SocketOf(remove->source), remove->classInfo);
    } else {
      for (int socket = 0; socket < gNumberOfHWSockets; ++socket)
        fServer->RemoveCardHandler(static_cast<unsigned long>(socket), remove->classInfo);
    }
  }
  delete remove;
  return 0;
}
