// The configuration server for scripts: a frame whose `ciprivate` slot names a host object that reads
// and writes one default setting (a four-character name code and a type string) in the kernel's name
// server. The slot is read through the communication scripting's slot reader, and an address found
// there is used only when it is a configuration server that this process made and has not released:
// any other integer a script stores in the slot counts as no host object.
#pragma once

#include "kernel/NameServer.h"
#include "objects/Ref.h"

class RefVar;

class TVSConfigServer : public TUConfigServer {
 public:
  TVSConfigServer();
  ~TVSConfigServer();
  TVSConfigServer(const TVSConfigServer&) = delete;
  TVSConfigServer& operator=(const TVSConfigServer&) = delete;

  // 0, or -10007 when the type string cannot be copied.
  long InitConfigServer(const RefVar& nameString, const RefVar& typeString);
  // The setting as a string; NIL with error 0 when there is none.
  Ref GetConfig(long* error);
  // Sets the setting to the code of value, or removes it for NIL; a removal that finds nothing is 0.
  long SetConfig(const RefVar& value);

  unsigned long NameCode() const { return fNameCode; }
  const char* Type() const { return fType; }

 private:
  char* fType = nullptr;
  unsigned long fNameCode = 0;
};

// A four-character code from a script string: its first four characters in the 8-bit encoding, the
// first in the most significant byte, a shorter string padded with zero bytes.
unsigned long CodeFromString(const RefVar& string);
// The configuration server the frame's `ciprivate` names while it lives, else null.
TVSConfigServer* GetConfigServer(const RefVar& frame);

Ref CSDispose(const RefVar& frame);
Ref CSInstantiate(const RefVar& frame, const RefVar& nameString, const RefVar& typeString);
Ref CSGetDefaultConfig(const RefVar& frame);
Ref CSSetDefaultConfig(const RefVar& frame, const RefVar& value);

void RegisterConfigServerNatives();
