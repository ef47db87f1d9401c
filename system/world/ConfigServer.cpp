// Configuration-server frames. A setting lives in the name server under the four characters of its
// name code and its type string; its value is itself a four-character code, which scripts see as a
// string of up to four characters.
#include "system/world/ConfigServer.h"

#include <cstring>

#include "base/Memory.h"
#include "comms/scripting/ClientSlots.h"
#include "comms/scripting/ScriptEndpointClient.h"
#include "comms/scripting/ScriptEndpointNatives.h"
#include "interpreter/NativeBinding.h"
#include "interpreter/StringBuilding.h"
#include "objects/ObjectSystem.h"
#include "objects/Objects.h"
#include "system/world/WorldErrors.h"

namespace {

constexpr long kCodeCharacters = 4;

void SetClientSlot(const RefVar& frame, Ref value) {
  // A receiver that is not a frame is passed over silently, so CSDispose on one simply answers
  // NIL.
  if (!IsFrame(frame)) return;
  RefVar tag(Intern("ciprivate"));
  SetFrameSlot(frame, tag, RefVar(value));
}

void ReleaseConfigServer(TVSConfigServer* server) {
  delete server;
}

}  // namespace

// Each configuration server made for scripts is registered while it lives: the only objects that a
// frame's slot may name.
TVSConfigServer::TVSConfigServer() {
  RegisterClientObject(this, EClientKind::kConfigServer);
}

TVSConfigServer::~TVSConfigServer() {
  // Once forgotten, the address no longer passes GetConfigServer, even if some frame's slot still
  // holds it.
  ForgetClientObject(this);
  if (fType != nullptr) DisposPtr(fType);
  fType = nullptr;
}

unsigned long CodeFromString(const RefVar& string) {
  char* text = NewASCIIString(string);
  if (text == nullptr) return 0;
  unsigned long code = 0;
  // After the first zero byte the text is no longer read, since the string may end there; the
  // remaining rounds only shift in zeros. For "ab" the code grows 0x61, 0x6162, 0x616200,
  // 0x61620000.
  bool ended = false;
  for (long k = 0; k < kCodeCharacters; ++k) {
    unsigned char c = ended ? 0 : static_cast<unsigned char>(text[k]);
    if (c == 0) ended = true;
    code = (code << 8) | c;
  }
  DisposPtr(text);
  return code;
}

long TVSConfigServer::InitConfigServer(const RefVar& nameString, const RefVar& typeString) {
  fNameCode = CodeFromString(nameString);
  char* text = NewASCIIString(typeString);
  if (text == nullptr) return kErrConfigNoMemory;
  size_t length = std::strlen(text);
  // The block is cleared and one byte longer than the text, so copying just the characters leaves
  // the terminator in place.
  char* copy = NewPtrClear(static_cast<Size>(length + 1));
  if (copy == nullptr) {
    DisposPtr(text);
    return kErrConfigNoMemory;
  }
  std::memcpy(copy, text, length);
  DisposPtr(text);
  // The old type is released only when its replacement is ready; a failed allocation leaves fType
  // as it was, though fNameCode has already changed.
  if (fType != nullptr) DisposPtr(fType);
  fType = copy;
  return 0;
}

Ref TVSConfigServer::GetConfig(long* error) {
  unsigned long value = 0;
  unsigned long spec = 0;
  long result = GetDefaultConfig(fNameCode, fType != nullptr ? fType : "", &value, &spec);
  // A setting that is not registered is an ordinary answer, not a failure: NIL with error 0, so
  // CSGetDefaultConfig does not throw.
  if (result == kOSErrNameNotRegistered) {
    *error = 0;
    return NILREF;
  }
  *error = result;
  if (result != 0) return NILREF;
  // Room for the four characters of a code and the terminator.
  char text[5];
  ULongStrToCStr(value, text);
  return MakeString(text);
}

long TVSConfigServer::SetConfig(const RefVar& value) {
  // NIL becomes code 0, which stands for removal here; an empty string also gives 0 and so is
  // treated the same way.
  unsigned long code = ISNIL(value.Get()) ? 0 : CodeFromString(value);
  long result = SetDefaultConfig(fNameCode, fType != nullptr ? fType : "", code, 0);
  // Removing a setting that is already absent has reached its goal. With a nonzero code the same
  // result is passed on as an error.
  if (code == 0 && result == kOSErrNameNotRegistered) return 0;
  return result;
}

TVSConfigServer* GetConfigServer(const RefVar& frame) {
  // The cast relies on the kind given to GetClient, the same one the constructor registers.
  return static_cast<TVSConfigServer*>(GetClient(frame, EClientKind::kConfigServer));
}

Ref CSDispose(const RefVar& frame) {
  // The server is deleted only if the slot names a live one, so a second dispose finds nothing to
  // release and just clears the slot again.
  if (TVSConfigServer* server = GetConfigServer(frame)) ReleaseConfigServer(server);
  SetClientSlot(frame, NILREF);
  return NILREF;
}

Ref CSInstantiate(const RefVar& frame, const RefVar& nameString, const RefVar& typeString) {
  // A frame that already has a host object gives it up first, rather than losing it.
  if (TVSConfigServer* previous = GetConfigServer(frame)) {
    ReleaseConfigServer(previous);
    SetClientSlot(frame, NILREF);
  }
  auto* server = new TVSConfigServer;
  // The frame takes hold of the server before initialization can fail. If the next step throws,
  // the slot still names the server, and CSDispose or another CSInstantiate can release it.
  SetClientSlot(frame, ClientSlotValue(server));
  if (long error = server->InitConfigServer(nameString, typeString)) ThrowCommCode(error);
  return NILREF;
}

Ref CSGetDefaultConfig(const RefVar& frame) {
  TVSConfigServer* server = GetConfigServer(frame);
  if (server == nullptr) ThrowCommCode(kErrNoConfigServer);
  long error = 0;
  // The value is held in a RefVar while the error is checked; a NIL that comes with error 0 goes
  // back to the script as the answer.
  RefVar value(server->GetConfig(&error));
  if (error != 0) ThrowCommCode(error);
  return value.Get();
}

Ref CSSetDefaultConfig(const RefVar& frame, const RefVar& value) {
  TVSConfigServer* server = GetConfigServer(frame);
  if (server == nullptr) ThrowCommCode(kErrNoConfigServer);
  if (long error = server->SetConfig(value)) ThrowCommCode(error);
  return NILREF;
}

void RegisterConfigServerNatives() {
  // The table is static because it is passed as a template argument, which needs an object with
  // static storage. Each count leaves out the receiver: CSInstantiate takes the frame and two
  // strings, and is listed with 2.
  static constexpr SNativeRegistration kNatives[] = {
      {"CSDispose", CSDispose, 0},
      {"CSInstantiate", CSInstantiate, 2},
      {"CSGetDefaultConfig", CSGetDefaultConfig, 0},
      {"CSSetDefaultConfig", CSSetDefaultConfig, 1},
  };
  RegisterNativeFunctions<kNatives>();
}
