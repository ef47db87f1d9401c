// The card information parser: validates the start of a card's information structure, walks every
// chain with the tuple iterator and decodes the tuples into a `TCardPCMCIA`.
#pragma once

#include <cstdint>

#include "cards-sound/cards/CISIterator.h"
#include "cards-sound/cards/CardInformation.h"

class TPCMCIA20Parser {
 public:
  TPCMCIA20Parser() { Reset(); }
  ~TPCMCIA20Parser() { delete fDefault; }
  TPCMCIA20Parser(const TPCMCIA20Parser&) = delete;
  TPCMCIA20Parser& operator=(const TPCMCIA20Parser&) = delete;

  void Reset();
  static unsigned long Version() { return 0x20200; }

  // Clears the card and fills it from the windows' information structure. 0 or a negative error.
  long ParsePCCardCIS(const SCardWindows& windows, TCardPCMCIA* card);
  long ValidateCIS();
  long ProcessCIS();
  // Handles one tuple (its bytes, code first, 256 of them) found at a place in card memory.
  void ProcessTuple(const unsigned char* tuple, const SCardAddress& address);

  long Status() const { return fStatus; }

 private:
  void ResetChainState();
  // Reads a tuple byte, reporting -10524 when it lies past the tuple's end.
  unsigned char Byte(const unsigned char* tuple, unsigned long index);
  unsigned long Short(const unsigned char* tuple, unsigned long index);
  unsigned long Number(const unsigned char* tuple, unsigned long& index, unsigned long size);
  unsigned long ExtendedSpeed(const unsigned char* tuple, unsigned long& index);
  unsigned long PowerValue(const unsigned char* tuple, unsigned long& index, unsigned long& special);
  void DeviceParser(const unsigned char* tuple, bool attribute, bool otherConditions);
  void JedecInfoParser(const unsigned char* tuple, bool attribute);
  void Checksum(const unsigned char* tuple, const SCardAddress& address);
  bool ChecksumOK(unsigned long checksum, bool attribute, uint64_t start, unsigned long length,
                  unsigned long step);
  void Configuration(const unsigned char* tuple);
  void ConfigurationEntry(const unsigned char* tuple);
  void Version1(const unsigned char* tuple);
  void Version2(const unsigned char* tuple);

  long fStatus = 0;
  TCardPCMCIA* fCard = nullptr;
  TCardPCMCIA* fPrimary = nullptr;
  SCardWindows fWindows;
  TCardLongLink fLongLink;
  TCardConfiguration* fDefault = nullptr;
  unsigned long fTupleEnd = 0;  // index of the tuple's last data byte
  unsigned char fTuples = 0;
  unsigned char fDevices = 0;
  unsigned char fNulls = 0;
  TCardFunction* fFunction = nullptr;
  unsigned long fConfigurationBase = 0;
  unsigned char fFirstIndex = 0;
  unsigned char fLastIndex = 0;
  unsigned char fFunctionStarted = 0;
  unsigned char fFunctionsToUpdate = 1;
};

// The parser made when card services start.
TPCMCIA20Parser& PCMCIA20Parser();
