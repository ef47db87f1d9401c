// The part handler of card handler parts ('cdhl'): a package may bring a card handler, which is added
// to the card server's handlers when the package is installed (for the socket of the card the package
// came from, or for every socket) and taken away when the package goes. Also the calls through which
// card services, which lie below the packages, install and remove the packages that cards carry.
#pragma once

#include "packages/PartHandler.h"

class TCardServer;
class TClassInfo;

constexpr unsigned long kCardHandlerPartType = 0x6364686C;  // 'cdhl'

// What the handler keeps for a card handler it added: the source type's low byte, its kind byte (1 =
// a card) and its socket, then the class record.
struct SCardPartRemoveRecord {
  unsigned char source[4] = {};
  const TClassInfo* classInfo = nullptr;
};

class TCardPartHandler : public TPartHandler {
 public:
  long Init(unsigned long type, char* name, TCardServer* server);
  long Install(const PartId& part, SourceType type, PartInfo* info) override;
  long Remove(const PartId& part, unsigned long type, long removeObject) override;

 private:
  TCardServer* fServer = nullptr;
};

extern TCardPartHandler* gCardPartHandler;

// Makes `gCardPartHandler` for the server and registers it for 'cdhl', in the calling task's world;
// nothing when it exists.
void InitCardPartHandler(TCardServer* server);

// Installs the calls of card services into the package manager (see CardPackages.h).
void InstallCardPackageCalls();
