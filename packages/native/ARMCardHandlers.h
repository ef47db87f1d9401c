// Card drivers written in ARM code. A card handler (`TCardHandler`) or an ATA driver (`TATA`) loaded
// from a protocol part serves card services through the host proxies `TCardHandlerARM` and `TATAARM`,
// which hand over host sockets and cards as mirrors and lend host buffers for each call. In the other
// direction the card glue serves the ROM's card services to ARM code: socket power, the socket's
// control and interrupts, the card's memory as card-bus regions, and the parsed card information.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cards-sound/cards/CardHandler.h"
#include "interpreter/NativeBinding.h"

class TCardSocket;
class TCardPCMCIA;
class TCardFunction;
class TCardConfiguration;
struct ARMTrapContext;

inline constexpr uint32_t kARMSocketMirrorKind = 0x63736F6B;         // 'csok'
inline constexpr uint32_t kARMCardMirrorKind = 0x6370636D;           // 'cpcm'
inline constexpr uint32_t kARMPartitionsMirrorKind = 0x61746170;     // 'atap'
inline constexpr uint32_t kARMFunctionMirrorKind = 0x6366756E;       // 'cfun'
inline constexpr uint32_t kARMConfigurationMirrorKind = 0x63636667;  // 'ccfg'
inline constexpr unsigned long kARMSocketMirrorSize = 8;
inline constexpr unsigned long kARMCardMirrorSize = 256;
inline constexpr unsigned long kARMPartitionsMirrorSize = 1056;
inline constexpr unsigned long kARMFunctionMirrorSize = 32;
inline constexpr unsigned long kARMConfigurationMirrorSize = 348;
inline constexpr size_t kARMCardHandlerProxySize = 104;
inline constexpr size_t kARMATAProxySize = 40;
// The card-bus regions the glue keeps a record of; a card memory past them is not mapped.
inline constexpr size_t kARMCardRegionRecords = 8;

// The host side of an ARM-coded card handler: host slot n calls ARM slot n + 4 with three words.
class TCardHandlerARM : public TCardHandler {
 public:
  long RecognizeCard(TCardSocket* socket, TCardPCMCIA* card) override;
  long ParseUnrecognizedCard(TCardSocket* socket, TCardPCMCIA* card) override;
  long InstallServices(TCardSocket* socket, TCardPCMCIA* card, unsigned long configuration) override;
  long RemoveServices() override;
  long SuspendServices() override;
  long ResumeServices(TCardSocket* socket, TCardPCMCIA* card, unsigned long configuration) override;
  long EmergencyShutdown() override;
  long FormatCIS(TCardSocket* socket, TCardPCMCIA* card) override;
  const char* CardIdString(TCardPCMCIA* card) override;
  unsigned long CardStatus() override;
  unsigned long GetNumberOfDevice() override;
  // The third output is the host proxy of the ARM instance that the ARM code names, or null: an ARM
  // address is never handed to host code as a pointer.
  long GetDeviceInfo(unsigned long index, unsigned long* kind, unsigned long* physical, void** driver,
                     unsigned long* offset, unsigned long* length) override;
  void SetCardServerPort(unsigned long port) override;
  void SetRemovableHandler(unsigned char removable) override;
  unsigned char GetRemovableHandler() override;
  long CardSpecific(unsigned long selector, void* data, unsigned long length) override;

 private:
  unsigned int Call(int hostSlot, unsigned int a = 0, unsigned int b = 0, unsigned int c = 0);

  char fIdString[64] = {};
};

// The host side of an ARM-coded ATA driver: host slot n calls ARM slot n + 4 with five words. Every
// buffer is lent in both directions.
class TATAARM : public TATA {
 public:
  void SetAttributes(unsigned long attributes) override;
  unsigned long GetAttributes() override;
  long Read(unsigned char* buffer, unsigned long block, unsigned long count, unsigned char command,
            unsigned char drive) override;
  long Write(unsigned char* buffer, unsigned long block, unsigned long count, unsigned char command,
             unsigned char drive) override;
  long Format(unsigned char* buffer, unsigned long cylinder, unsigned long head, unsigned long count,
              unsigned char drive) override;
  long Reset(unsigned char wait) override;
  long IdentifyDrive(TATADriveInfo* info, unsigned char drive) override;
  long CheckPowerMode(unsigned char* mode, unsigned char drive) override;
  long SetMultipleMode(unsigned char count, unsigned char drive) override;
  long SetFeatures(unsigned char feature, unsigned char value, unsigned char drive) override;
  long SetPowerMode(unsigned char command, unsigned char count, unsigned char drive) override;
  long InitDriveParam(unsigned char sectors, unsigned char heads, unsigned char drive) override;
  // The register block's buffer is lent for as many bytes as its command moves.
  long DoATALBACommand(TATALBACommandBlock* block) override;
  long DoATARegCommand(TATARegCommandBlock* block) override;
  void SetDeviceControlReg(unsigned char value) override;
  long ATASpecific(unsigned long selector, void* data, unsigned long length) override;
  long Initialize(TCardSocket* socket, TCardPCMCIA* card, unsigned long configuration) override;
  long SuspendService() override;
  long ResumeService(TCardSocket* socket, TCardPCMCIA* card, unsigned long configuration) override;

 private:
  unsigned int Call(int hostSlot, unsigned int a = 0, unsigned int b = 0, unsigned int c = 0,
                    unsigned int d = 0, unsigned int e = 0);
  long Status(int hostSlot, unsigned int a = 0, unsigned int b = 0, unsigned int c = 0, unsigned int d = 0,
              unsigned int e = 0);
};

TProtocol* MakeCardHandlerARM(void* memory);
size_t SizeCardHandlerARM();
TProtocol* MakeATAARM(void* memory);
size_t SizeATAARM();

// The mirrors of host card objects: a socket's (8 bytes, left as made) and a card's (256 bytes,
// refreshed from the host card at each call); 0 for null.
unsigned int ARMSocketMirror(TCardSocket* socket);
unsigned int ARMCardMirror(TCardPCMCIA* card);
// The bytes of a card's mirror: its ten flag bits reversed across the first word, five fields, two
// half-words and 18 bytes as they are; the rest left alone.
void ARMCardMirrorBytes(const TCardPCMCIA& card, unsigned char* mirror);
// The bytes of a card function's and a card configuration's mirrors.
void ARMFunctionMirrorBytes(const TCardFunction& function, unsigned char* mirror);
void ARMConfigurationMirrorBytes(const TCardConfiguration& configuration, unsigned char* mirror);

// An ARM callback that host card services call: the ARM routine and the word it is called with.
struct ARMCardClosure {
  unsigned int routine = 0;
  unsigned int reference = 0;
};
// The trampolines through which host card services call ARM callbacks. A failure of the ARM code is
// reported on standard error and stops there; the interrupt answers -10059 for it.
void CallARMVccNotify(void* closure);
long CallARMSocketInt(void* closure, TCardSocket* socket);

// The card glue: each member under the ROM function it serves.
struct ARMCardGlueRow {
  SHostName name;
  bool (*glue)(void* context, ARMTrapContext& trap);
};
const ARMCardGlueRow* ARMCardGlueRows(size_t* count);

// The card-bus regions recorded for a socket (for tests); a socket past 1 counts every record.
size_t ARMCardRegionCount(unsigned long socket);
// Unmaps the socket's card-bus regions and drops their records.
void ARMForgetCardRegions(unsigned long socket);

// Registers the proxy kinds "TCardHandler" and "TATA" and the card glue, and tells the card layer to
// report removed cards, moved windows and deleted card records; reads the trace switch. Later calls
// read the switch again and do nothing more.
void InstallARMCardHandlers();
