// The cellular script functions. Strings go to the service as UTF-8 and come back as string objects;
// every buffer has a fixed size and the three large ones are static (script thread only).
#include "tool/HostCellularFunctions.h"

#include <cstdint>
#include <ctime>

#include "host/cellular/HostCellular.h"
#include "interpreter/Functions.h"
#include "objects/FrameMaps.h"
#include "objects/ObjectSystem.h"
#include "objects/Objects.h"
#include "objects/Symbols.h"
#include "tool/UTF8Text.h"

namespace host_cellular_functions {

// The command is converted into a local buffer of this size, while the reply goes to the static
// gScriptReply.
constexpr long kCellCommandBytes = 256;
constexpr long kCellReplyBytes = 1024;
constexpr long kCellCommandWait = 10000;
// Seconds from 1904-01-01 to 1970-01-01: date numbers count minutes from the former.
constexpr int64_t kCellDateEpoch = 2082844800;

// The position in each of these tables is the service's numeric code, so the order has to match
// the service's values: state 5 reads as 'home, call state 1 as 'incoming.
constexpr const char* kStates[] = {"none", "starting", "noSIM", "locked", "searching", "home", "roaming"};
constexpr const char* kCalls[] = {"idle", "incoming", "dialing", "active"};
constexpr const char* kEvents[] = {"ring", "connected", "ended", "busy", "noAnswer"};
// Code 0 has no symbol: its null entry makes CellSymbol return NIL, and the real states start at 1
// with 'busy.
constexpr const char* kSendStates[] = {nullptr, "busy", "sent", "failed"};

// Each call that uses these buffers overwrites what the previous one left, so a result has to be
// turned into script objects before the function returns.
HostCellText gScriptText;
char gScriptBody[kHostCellTextSize];
char gScriptReply[kCellReplyBytes];

void SetSlot(const RefVar& frame, const char* name, const RefVar& value) {
  SetFrameSlot(frame, RefVar(Intern(name)), value);
}

// N comes from the table itself, so adding a name extends the accepted range. An index outside the
// table gives NIL instead of a read past its end: with the seven kStates, 6 gives 'roaming and 7
// gives NIL.
template <size_t N>
Ref CellSymbol(const char* const (&names)[N], int64_t index) {
  if (index < 0 || static_cast<size_t>(index) >= N || names[index] == nullptr) return NILREF;
  return Intern(names[index]);
}

// An empty field becomes NIL, so a script can test for a missing operator or number without
// comparing strings.
Ref CellStringOrNil(const char* text) {
  return text[0] == '\0' ? NILREF : HostStringOfUTF8(text);
}

Ref CellTrueOrNil(bool value) {
  return value ? TRUEREF : NILREF;
}

// Both text functions end here and differ only in the reader they pass. When the service has no
// text for that reader, the result is NIL and no frame is made.
Ref CellNextText(HostCellReader reader) {
  if (!HostCellularNextText(&gScriptText, reader)) return NILREF;
  RefVar frame(AllocateFrame());
  SetSlot(frame, "number", RefVar(HostStringOfUTF8(gScriptText.number)));
  SetSlot(frame, "text", RefVar(HostStringOfUTF8(gScriptText.text)));
  const int64_t seconds = gScriptText.time;
  const int64_t now = static_cast<int64_t>(std::time(nullptr));
  // A time of 0 means that the text has none, and both time slots are then NIL. Otherwise seconds
  // since 1970 are moved to the 1904 epoch and cut to whole minutes: 60 gives 2082844860 / 60 =
  // 34714081.
  SetSlot(frame, "time", RefVar(seconds == 0 ? NILREF : MAKEINT((seconds + kCellDateEpoch) / 60)));
  // A text stamped later than the host's clock gets NIL instead of a negative age. One that is 150
  // seconds old gets 2.
  SetSlot(frame, "age", RefVar(seconds == 0 || now < seconds ? NILREF : MAKEINT((now - seconds) / 60)));
  return frame.Get();
}

}  // namespace host_cellular_functions

using namespace host_cellular_functions;

Ref FHostCellAvailable(const RefVar&) {
  return CellTrueOrNil(HostCellularStarted());
}

Ref FHostCellStatus(const RefVar&) {
  if (!HostCellularStarted()) return NILREF;
  HostCellStatusInfo info;
  HostCellularStatus(&info);
  RefVar frame(AllocateFrame());
  SetSlot(frame, "state", RefVar(CellSymbol(kStates, info.state)));
  SetSlot(frame, "operator", RefVar(CellStringOrNil(info.operatorName)));
  // A reading of 0 is reported as NIL, while the seconds slot below keeps its 0 as an integer.
  SetSlot(frame, "rssi", RefVar(info.rssi == 0 ? NILREF : MAKEINT(info.rssi)));
  SetSlot(frame, "callState", RefVar(CellSymbol(kCalls, info.callState)));
  SetSlot(frame, "number", RefVar(CellStringOrNil(info.number)));
  SetSlot(frame, "seconds", RefVar(MAKEINT(info.seconds)));
  return frame.Get();
}

Ref FHostCellDial(const RefVar&, const RefVar& number) {
  char buffer[kHostCellNumberSize];
  HostUTF8Of(number, buffer, sizeof buffer);
  // Only a result of exactly 1 counts as queued; the answer and hang-up functions use the same
  // test.
  return CellTrueOrNil(HostCellularDial(buffer) == 1);
}

Ref FHostCellAnswer(const RefVar&) {
  return CellTrueOrNil(HostCellularAnswer() == 1);
}

Ref FHostCellHangUp(const RefVar&) {
  return CellTrueOrNil(HostCellularHangUp() == 1);
}

// The number and the body need separate buffers because both are passed to the service in one
// call. An id of 0 means that nothing was queued, so it never reaches the script as an integer.
Ref FHostCellSendText(const RefVar&, const RefVar& number, const RefVar& text) {
  char buffer[kHostCellNumberSize];
  HostUTF8Of(number, buffer, sizeof buffer);
  HostUTF8Of(text, gScriptBody, sizeof gScriptBody);
  const int64_t id = HostCellularSendText(buffer, gScriptBody);
  return id == 0 ? NILREF : MAKEINT(id);
}

Ref FHostCellSendState(const RefVar&, const RefVar& id) {
  // The type is checked before RINT unpacks the value, so a wrong argument gives NIL here and does
  // not throw.
  if (!ISINT(id.Get())) return NILREF;
  return CellSymbol(kSendStates, HostCellularSendState(RINT(id.Get())));
}

Ref FHostCellNextText(const RefVar&) {
  return CellNextText(kCellReaderScripts);
}

Ref FHostCellTransportText(const RefVar&) {
  return CellNextText(kCellReaderTransport);
}

Ref FHostCellNextEvent(const RefVar&) {
  HostCellEvent event;
  if (!HostCellularNextEvent(&event, kCellReaderScripts)) return NILREF;
  RefVar frame(AllocateFrame());
  SetSlot(frame, "event", RefVar(CellSymbol(kEvents, event.kind)));
  SetSlot(frame, "number", RefVar(CellStringOrNil(event.number)));
  return frame.Get();
}

// A command that fails still gives a frame, with ok NIL; a NIL result therefore means that the
// command was not tried at all.
Ref FHostCellCommand(const RefVar&, const RefVar& command) {
  char buffer[kCellCommandBytes];
  HostUTF8Of(command, buffer, sizeof buffer);
  if (buffer[0] == '\0' || !HostCellularStarted()) return NILREF;
  const bool ok = HostCellularCommand(buffer, gScriptReply, sizeof gScriptReply, kCellCommandWait);
  RefVar frame(AllocateFrame());
  SetSlot(frame, "ok", RefVar(CellTrueOrNil(ok)));
  SetSlot(frame, "reply", RefVar(HostStringOfUTF8(gScriptReply)));
  return frame.Get();
}

void HostRegisterCellularFunctions() {
  // The cast to void* drops the signature, so numArgs has to be kept in step by hand. It leaves
  // out the receiver: FHostCellSendText has three C++ parameters and is listed with 2.
  struct Row {
    const char* name;
    void* function;
    long numArgs;
  };
  const Row rows[] = {
      {"HostCellAvailable", reinterpret_cast<void*>(FHostCellAvailable), 0},
      {"HostCellStatus", reinterpret_cast<void*>(FHostCellStatus), 0},
      {"HostCellDial", reinterpret_cast<void*>(FHostCellDial), 1},
      {"HostCellAnswer", reinterpret_cast<void*>(FHostCellAnswer), 0},
      {"HostCellHangUp", reinterpret_cast<void*>(FHostCellHangUp), 0},
      {"HostCellSendText", reinterpret_cast<void*>(FHostCellSendText), 2},
      {"HostCellSendState", reinterpret_cast<void*>(FHostCellSendState), 1},
      {"HostCellNextText", reinterpret_cast<void*>(FHostCellNextText), 0},
      {"HostCellTransportText", reinterpret_cast<void*>(FHostCellTransportText), 0},
      {"HostCellNextEvent", reinterpret_cast<void*>(FHostCellNextEvent), 0},
      {"HostCellCommand", reinterpret_cast<void*>(FHostCellCommand), 1},
  };
  RefVar functions(gFunctionFrame);
  // Each function becomes a slot under its script name, without the leading F of the C++ name.
  for (const Row& row : rows)
    SetSlot(functions, row.name, RefVar(MakeCFunction(row.function, row.numArgs, nullptr)));
}
