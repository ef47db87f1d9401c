// The mesh-radio script functions. Strings cross as UTF-8, each read with room for its longest text and
// the NUL (a channel name of 32 bytes, a secret of 64 hex digits), so that a text too long for the
// interface reaches it too long and is refused there, not cut to fit; times go to scripts as minutes
// since 1904. No function throws for a bad argument: a wrong type gives NIL (or
// 'badName for a channel's name).
#include "tool/HostMeshFunctions.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>

#include "host/HostFunctionFrames.h"
#include "mesh/node/HostMesh.h"
#include "objects/ArraySlots.h"
#include "objects/FrameMaps.h"
#include "objects/Objects.h"
#include "objects/Symbols.h"
#include "tool/UTF8Text.h"

namespace host_mesh_functions {

// Seconds from 1904-01-01 to 1970-01-01.
constexpr int64_t kDateEpoch = 2082844800;
// Bounds both gContacts and the clamp in FHostMeshContacts, so the buffer and the count read back
// from it change together; kMostChannels does the same for gChannels.
constexpr long kMostContacts = 64;
constexpr long kMostChannels = 8;
// 512 hex digits, which spell 256 bytes, and the closing NUL. HexString passes this as the buffer
// size, so gUnreadable and gMismatched must both be this long.
constexpr long kHexBytes = 513;
// The limit counts UTF-8 bytes, NUL included, not characters: text in two-byte letters fills it
// with half as many letters as plain ASCII.
constexpr long kTextBytes = 192;

// Indexed by the node's state number. States 0 and 1 share one name, so scripts cannot tell them
// apart; StatusFrame gives NIL for a number past the end.
constexpr const char* kNodeStates[] = {"starting", "starting", "on", "off"};
constexpr const char* kContactKinds[] = {"none", "chat", "repeater", "room", "sensor"};
// Indexed by the join code less one, since these codes start at 1; the order must follow the
// codes.
constexpr const char* kJoinResults[] = {"badName", "badSecret", "full", "already", "noNode"};
// Indexed by the send state less one. State 0 has no entry and becomes NIL in FHostMeshSendState.
constexpr const char* kSendStates[] = {"busy", "sent", "delivered", "failed"};
// One name for each of the 16 counters in the status record, in the order of their index. The
// names become slot names in the script's 'heard frame, so changing one changes what scripts must
// look up.
constexpr const char* kPacketTypes[] = {
    "req",  "response", "text",      "ack",     "advert", "channelText", "channelData", "anonReq",
    "path", "trace",    "multipart", "control", "type12", "type13",      "type14",      "raw"};

// The buffers of the functions that fill records, for the whole program.
HostMeshContact gContacts[kMostContacts];
HostMeshChannel gChannels[kMostChannels];
// Overwritten by each call of FHostMeshNextMessage, which builds its frame from it before
// returning.
HostMeshMessage gMessage;
// Shared by FHostMeshSendChannelText and FHostMeshSendText; each fills it afresh just before
// handing it to the node.
char gText[kTextBytes];
char gUnreadable[kHexBytes];
char gMismatched[kHexBytes];

void SetSlot(const RefVar& frame, const char* name, const RefVar& value) {
  HostSetSlot(frame, name, value);
}

// A host value as a script integer: its low 30 bits, signed.
Ref Integer(int64_t value) {
  // Shifting left as unsigned drops the upper 34 bits, and the signed shift back spreads bit 29 as
  // the sign. So 1073741829 (2^30 + 5) becomes 5, and 536870912 (2^29) becomes -536870912: a
  // counter that grows past 536870911 wraps to negative for scripts.
  const int64_t low = static_cast<int64_t>(static_cast<uint64_t>(value) << 34) >> 34;
  return MAKEINT(low);
}

// For fields where a negative number means there is no value. The sign is tested on the full
// 64-bit value, before Integer narrows it.
Ref IntegerOrNilWhenNegative(int64_t value) {
  return value < 0 ? NILREF : Integer(value);
}

Ref TrueOrNil(bool value) {
  return value ? TRUEREF : NILREF;
}

Ref Symbol(const char* name) {
  return Intern(name);
}

// The sum is made in 64 bits because present-day times exceed a signed 32-bit number once moved to
// 1904. For 1700000000 it is 3782844800, which divides to 63047413 minutes; the 20 seconds left
// over are dropped. Seconds since 1904 would not fit a 30-bit integer, but minutes do.
Ref Minutes(int64_t seconds) {
  return Integer((seconds + kDateEpoch) / 60);
}

// Rounds to the nearest 1/scale, with halves going up. It removes the stray digits a float shows
// once widened to double: a frequency near 869.52502 with scale 1000 becomes 869525 / 1000, or
// 869.525.
Ref Rounded(double value, double scale) {
  return MakeReal(std::floor(value * scale + 0.5) / scale);
}

// Reads a slot holding an integer or a real.
bool NumberSlot(const RefVar& frame, const char* name, double* out) {
  RefVar tag(Intern(name));
  RefVar value(GetFrameSlotRef(frame.Get(), tag.Get()));
  // On failure *out keeps its old value, so a caller may use it only after a true answer.
  if (!IsNumber(value)) return false;
  *out = CoerceToDouble(value);
  return true;
}

// Uses the same slot names that FHostMeshSetRadio reads, so a script can take this frame, change a
// slot and hand it back. Without withTxPower the txPower slot is absent rather than NIL.
Ref RadioFrame(const HostMeshRadioSettings& settings, bool withTxPower) {
  RefVar frame(AllocateFrame());
  SetSlot(frame, "frequency", RefVar(Rounded(settings.frequency, 1000)));
  SetSlot(frame, "bandwidth", RefVar(Rounded(settings.bandwidth, 100)));
  SetSlot(frame, "spreadingFactor", RefVar(Integer(settings.spreadingFactor)));
  SetSlot(frame, "codingRate", RefVar(Integer(settings.codingRate)));
  SetSlot(frame, "pathHashSize", RefVar(Integer(settings.pathHashSize)));
  if (withTxPower) SetSlot(frame, "txPower", RefVar(Integer(settings.txPower)));
  return frame.Get();
}

// Serves the two readers of stored packets. The buffer is emptied first, so a reader that writes
// nothing yields an empty string, and the last byte is forced to NUL so that the text ends within
// the buffer whatever the reader did. The reader's own result is not used.
Ref HexString(long (*read)(char*, long), char* buffer) {
  buffer[0] = '\0';
  read(buffer, kHexBytes);
  buffer[kHexBytes - 1] = '\0';
  return HostStringOfUTF8(buffer);
}

Ref StatusFrame() {
  HostMeshStatusInfo info{};
  HostMeshGetStatus(&info);
  RefVar frame(AllocateFrame());
  SetSlot(frame, "state", RefVar(info.state < 4 ? Symbol(kNodeStates[info.state]) : NILREF));
  SetSlot(frame, "name", RefVar(HostStringOfUTF8(info.name)));
  char id[9];
  // Takes at most the first eight characters of the id; the precision also stops the read there,
  // and the ninth byte of the buffer holds the NUL.
  std::snprintf(id, sizeof id, "%.8s", info.id);
  SetSlot(frame, "id", RefVar(HostStringOfUTF8(id)));
  SetSlot(frame, "region", RefVar(HostStringOfUTF8(info.region)));
  SetSlot(frame, "contacts", RefVar(Integer(static_cast<int64_t>(info.contacts))));
  SetSlot(frame, "received", RefVar(Integer(static_cast<int64_t>(info.received))));
  SetSlot(frame, "sent", RefVar(Integer(static_cast<int64_t>(info.sent))));
  SetSlot(frame, "packetsHeard", RefVar(Integer(static_cast<int64_t>(info.packetsHeard))));
  SetSlot(frame, "packetsSent", RefVar(Integer(static_cast<int64_t>(info.packetsSent))));
  // Holds slots only for packet types heard at least once, so a script must take a missing slot as
  // zero. With heard[2] at 5 and the rest at 0, the frame is {text: 5}.
  RefVar heard(AllocateFrame());
  for (int type = 0; type < 16; ++type)
    if (info.heard[type] != 0)
      SetSlot(heard, kPacketTypes[type], RefVar(Integer(static_cast<int64_t>(info.heard[type]))));
  SetSlot(frame, "heard", heard);
  SetSlot(frame, "channelKnown", RefVar(Integer(static_cast<int64_t>(info.channelKnown))));
  SetSlot(frame, "channelUnknown", RefVar(Integer(static_cast<int64_t>(info.channelUnknown))));
  SetSlot(frame, "channelMismatched", RefVar(Integer(static_cast<int64_t>(info.channelMismatched))));
  SetSlot(frame, "lastUnknownHash", RefVar(IntegerOrNilWhenNegative(info.lastUnknownHash)));
  SetSlot(frame, "radioErrors", RefVar(IntegerOrNilWhenNegative(info.radioErrors)));
  SetSlot(frame, "radioRecoveries", RefVar(IntegerOrNilWhenNegative(info.radioRecoveries)));
  SetSlot(frame, "radioIdleRestarts", RefVar(IntegerOrNilWhenNegative(info.radioIdleRestarts)));
  SetSlot(frame, "radioIdleMs", RefVar(Integer(info.radioIdleMs)));
  SetSlot(frame, "errFlags", RefVar(Integer(info.errFlags)));
  SetSlot(frame, "rawPackets", RefVar(Integer(static_cast<int64_t>(info.rawPackets))));
  SetSlot(frame, "rawDropped", RefVar(Integer(static_cast<int64_t>(info.rawDropped))));
  SetSlot(frame, "lastDroppedHeader", RefVar(IntegerOrNilWhenNegative(info.lastDroppedHeader)));
  SetSlot(frame, "poolFree", RefVar(Integer(info.poolFree)));
  SetSlot(frame, "lastFreqError", RefVar(Integer(info.lastFreqError)));
  SetSlot(frame, "rereads", RefVar(Integer(static_cast<int64_t>(info.rereads))));
  SetSlot(frame, "rereadDiffers", RefVar(Integer(static_cast<int64_t>(info.rereadDiffers))));
  SetSlot(frame, "lastRereadOffset", RefVar(IntegerOrNilWhenNegative(info.lastRereadOffset)));
  // Stays NIL unless the node has a valid location; otherwise an array of latitude, then
  // longitude. Each real is made and held in a RefVar before location.Get() is taken, so no bare
  // Ref to the array is in use during an allocation.
  RefVar location(NILREF);
  if (info.locationValid != 0) {
    location = MakeArray(2);
    RefVar latitude(MakeReal(info.latitude));
    SetArraySlotRef(location.Get(), 0, latitude.Get());
    RefVar longitude(MakeReal(info.longitude));
    SetArraySlotRef(location.Get(), 1, longitude.Get());
  }
  SetSlot(frame, "location", location);
  SetSlot(frame, "noiseFloor", RefVar(Integer(info.noiseFloor)));
  // Cut toward zero, not rounded down: -7.75 becomes -7. The same goes for lastSnr.
  SetSlot(frame, "lastRssi", RefVar(Integer(static_cast<int64_t>(std::trunc(info.lastRssi)))));
  SetSlot(frame, "lastSnr", RefVar(Integer(static_cast<int64_t>(std::trunc(info.lastSnr)))));
  return frame.Get();
}

Ref ContactFrame(const HostMeshContact& contact) {
  RefVar frame(AllocateFrame());
  SetSlot(frame, "key", RefVar(HostStringOfUTF8(contact.key)));
  SetSlot(frame, "name", RefVar(HostStringOfUTF8(contact.name)));
  // A kind number beyond the table reads as 'none, so this slot holds a symbol for every contact.
  SetSlot(frame, "kind", RefVar(Symbol(contact.kind < 5 ? kContactKinds[contact.kind] : "none")));
  SetSlot(frame, "hops", RefVar(IntegerOrNilWhenNegative(contact.hops)));
  // Zero stands for no time; without the test it would come out as 34714080, the minute of
  // 1970-01-01.
  SetSlot(frame, "heard", RefVar(contact.heard == 0 ? NILREF : Minutes(contact.heard)));
  SetSlot(frame, "saved", RefVar(TrueOrNil(contact.saved != 0)));
  return frame.Get();
}

// An empty key or channel becomes NIL, which lets a script test the slot directly instead of
// comparing strings.
Ref MessageFrame(const HostMeshMessage& message) {
  RefVar frame(AllocateFrame());
  SetSlot(frame, "key", RefVar(message.key[0] == '\0' ? NILREF : HostStringOfUTF8(message.key)));
  SetSlot(frame, "name", RefVar(HostStringOfUTF8(message.name)));
  SetSlot(frame, "channel", RefVar(message.channel[0] == '\0' ? NILREF : HostStringOfUTF8(message.channel)));
  SetSlot(frame, "text", RefVar(HostStringOfUTF8(message.text)));
  SetSlot(frame, "time", RefVar(message.sentAt == 0 ? NILREF : Minutes(message.sentAt)));
  // A message gets an age only if it carries a time no later than the one at which it was taken. A
  // sender whose clock runs ahead thus gives NIL, not a negative age. Sent at 1000 and taken at
  // 1150, the age is 150 / 60, or 2 minutes; equal times give 0.
  const bool aged = message.sentAt != 0 && message.sentAt <= message.takenAt;
  SetSlot(frame, "age", RefVar(aged ? Integer((message.takenAt - message.sentAt) / 60) : NILREF));
  return frame.Get();
}

// ----- The functions -----

Ref FHostMeshAvailable(const RefVar&) {
  return TrueOrNil(HostMeshStarted());
}

Ref FHostMeshStatus(const RefVar&) {
  return HostMeshStarted() ? StatusFrame() : NILREF;
}

Ref FHostMeshContacts(const RefVar&) {
  if (!HostMeshStarted()) return NILREF;
  // The count sizes the script array and drives the loop over gContacts, so it is held between 0
  // and the buffer's length: a negative answer gives an empty array and one above 64 reads only 64
  // records.
  const long count = std::clamp(HostMeshGetContacts(gContacts, kMostContacts), 0L, kMostContacts);
  RefVar list(MakeArray(count));
  for (long i = 0; i < count; ++i) {
    RefVar contact(ContactFrame(gContacts[i]));
    SetArraySlotRef(list.Get(), i, contact.Get());
  }
  return list.Get();
}

// Does not ask whether the node has started, unlike FHostMeshStatus; with nothing written by the
// reader the script gets an empty string, not NIL.
Ref FHostMeshLastUnreadable(const RefVar&) {
  return HexString(HostMeshLastUnreadable, gUnreadable);
}

// Anything but two numbers withdraws the location, so one number with NIL clears it just as two
// NILs do. The result tells which happened: TRUE for set, NIL for cleared.
Ref FHostMeshSetLocation(const RefVar&, const RefVar& latitude, const RefVar& longitude) {
  if (IsNumber(latitude) && IsNumber(longitude)) {
    HostMeshSetLocation(true, CoerceToDouble(latitude), CoerceToDouble(longitude));
    return TRUEREF;
  }
  HostMeshSetLocation(false, 0, 0);
  return NILREF;
}

Ref FHostMeshLastMismatched(const RefVar&) {
  return HexString(HostMeshLastMismatched, gMismatched);
}

Ref FHostMeshTraceRx(const RefVar&, const RefVar& on) {
  // Any value but NIL turns tracing on, the integer 0 included.
  HostMeshTraceRx(NOTNIL(on.Get()));
  return NILREF;
}

Ref FHostMeshChannels(const RefVar&) {
  if (!HostMeshStarted()) return NILREF;
  // Held to the buffer's length for the same reason as in FHostMeshContacts.
  const long count = std::clamp(HostMeshGetChannels(gChannels, kMostChannels), 0L, kMostChannels);
  RefVar list(MakeArray(count));
  for (long i = 0; i < count; ++i) {
    RefVar frame(AllocateFrame());
    SetSlot(frame, "name", RefVar(HostStringOfUTF8(gChannels[i].name)));
    SetSlot(frame, "secret", RefVar(HostStringOfUTF8(gChannels[i].secret)));
    SetArraySlotRef(list.Get(), i, frame.Get());
  }
  return list.Get();
}

// Codes 1 to 5 pick their symbol, so 2 gives 'badSecret; any other code falls back to 'noNode
// rather than reading outside the table.
Ref JoinResult(int code) {
  return Symbol(code >= 1 && code <= 5 ? kJoinResults[code - 1] : "noNode");
}

// Only TRUE means joined. The failure symbols are not NIL either, so a script must compare the
// result with TRUE rather than test it for NIL.
Ref FHostMeshJoinChannel(const RefVar&, const RefVar& name, const RefVar& secret) {
  if (!IsString(name)) return JoinResult(kJoinBadName);
  char nameText[33];
  char secretText[65];
  HostUTF8Of(name, nameText, sizeof nameText);
  // A secret that is not a string, such as NIL, goes to the node as an empty text; it is not an
  // error here.
  secretText[0] = '\0';
  if (IsString(secret)) HostUTF8Of(secret, secretText, sizeof secretText);
  const int code = HostMeshJoinChannel(nameText, secretText);
  return code == kJoinDone ? TRUEREF : JoinResult(code);
}

Ref FHostMeshLeaveChannel(const RefVar&, const RefVar& name) {
  if (!IsString(name)) return NILREF;
  char nameText[32];
  HostUTF8Of(name, nameText, sizeof nameText);
  return TrueOrNil(HostMeshLeaveChannel(nameText));
}

Ref FHostMeshSendChannelText(const RefVar&, const RefVar& channel, const RefVar& text) {
  if (!IsString(channel) || !IsString(text)) return NILREF;
  char channelText[32];
  HostUTF8Of(channel, channelText, sizeof channelText);
  HostUTF8Of(text, gText, sizeof gText);
  const uint64_t id = HostMeshSendChannelText(channelText, gText);
  // Zero is the node's answer for a message it did not take. It is tested on the whole 64-bit id,
  // before Integer keeps the low 30 bits for the script.
  return id == 0 ? NILREF : Integer(static_cast<int64_t>(id));
}

Ref FHostMeshSaveContact(const RefVar&, const RefVar& key, const RefVar& name, const RefVar& saved) {
  if (!IsString(key)) return NILREF;
  char keyText[66];
  char nameText[32];
  HostUTF8Of(key, keyText, sizeof keyText);
  // With no string for the name, the node gets an empty one; the call still goes ahead, unlike
  // with a key of the wrong type.
  nameText[0] = '\0';
  if (IsString(name)) HostUTF8Of(name, nameText, sizeof nameText);
  return TrueOrNil(HostMeshSetSaved(keyText, nameText, NOTNIL(saved.Get())));
}

// The result follows the same rule as for a channel text: NIL for an id of zero, otherwise the
// id's low 30 bits, which is also the form FHostMeshSendState takes back.
Ref FHostMeshSendText(const RefVar&, const RefVar& key, const RefVar& text) {
  char keyText[65];
  HostUTF8Of(key, keyText, sizeof keyText);
  HostUTF8Of(text, gText, sizeof gText);
  const uint64_t id = HostMeshSendText(keyText, gText);
  return id == 0 ? NILREF : Integer(static_cast<int64_t>(id));
}

Ref FHostMeshSendState(const RefVar&, const RefVar& id) {
  if (!ISINT(id.Get())) return NILREF;
  const int state = HostMeshGetSendState(static_cast<long>(RINT(id.Get())));
  // States 1 to 4 pick their symbol, so 3 gives 'delivered; 0 or anything else gives NIL.
  return state >= 1 && state <= 4 ? Symbol(kSendStates[state - 1]) : NILREF;
}

// Hands over one message a call, and NIL when the node has none to give, so a script calls it
// repeatedly until NIL.
Ref FHostMeshNextMessage(const RefVar&) {
  if (!HostMeshNextMessage(&gMessage)) return NILREF;
  return MessageFrame(gMessage);
}

Ref FHostMeshAdvertise(const RefVar&) {
  return TrueOrNil(HostMeshAdvertise());
}

Ref FHostMeshSetName(const RefVar&, const RefVar& name) {
  char nameText[32];
  HostUTF8Of(name, nameText, sizeof nameText);
  return TrueOrNil(HostMeshSetName(nameText));
}

// Works without a started node. A name's position in this array is the index that
// FHostMeshSetRegion and FHostMeshRegionSettings take.
Ref FHostMeshRegions(const RefVar&) {
  const long count = HostMeshRegionCount();
  RefVar list(MakeArray(count));
  for (long i = 0; i < count; ++i) {
    RefVar name(HostStringOfUTF8(HostMeshRegionName(i)));
    SetArraySlotRef(list.Get(), i, name.Get());
  }
  return list.Get();
}

Ref FHostMeshRegion(const RefVar&) {
  if (!HostMeshStarted()) return NILREF;
  const long region = HostMeshRegion();
  // Only -1 stands for no region; index 0 is a real region and comes back as 0, which is not NIL.
  return region == -1 ? NILREF : Integer(region);
}

// Checks only that the index is an integer; its range is left to the node, whose refusal comes
// back as NIL.
Ref FHostMeshSetRegion(const RefVar&, const RefVar& index) {
  if (!ISINT(index.Get())) return NILREF;
  return TrueOrNil(HostMeshSetRegion(static_cast<long>(RINT(index.Get()))));
}

Ref FHostMeshRegionSettings(const RefVar&, const RefVar& index) {
  if (!ISINT(index.Get())) return NILREF;
  const int64_t value = RINT(index.Get());
  HostMeshRadioSettings settings{};
  // The range is checked on the 64-bit value before it is narrowed to long, and the node is asked
  // only if it passes. With five regions, 4 is asked for and 5 gives NIL.
  if (value < 0 || value >= HostMeshRegionCount() ||
      !HostMeshRegionSettings(static_cast<long>(value), &settings))
    return NILREF;
  return RadioFrame(settings, false);
}

Ref FHostMeshRadio(const RefVar&) {
  if (!HostMeshStarted()) return NILREF;
  HostMeshRadioSettings settings{};
  HostMeshGetRadio(&settings);
  return RadioFrame(settings, true);
}

// Begins from the radio's present settings and overlays the numeric slots of the given frame, so
// slots left out or of another type keep their value. The whole record then goes to the node in
// one call, which accepts or refuses the changes together.
Ref FHostMeshSetRadio(const RefVar&, const RefVar& changes) {
  if (!HostMeshStarted() || !IsFrame(changes)) return NILREF;
  HostMeshRadioSettings settings{};
  HostMeshGetRadio(&settings);
  double value = 0;
  if (NumberSlot(changes, "frequency", &value)) settings.frequency = static_cast<float>(value);
  if (NumberSlot(changes, "bandwidth", &value)) settings.bandwidth = static_cast<float>(value);
  if (NumberSlot(changes, "spreadingFactor", &value))
    settings.spreadingFactor = static_cast<uint32_t>(std::trunc(value));
  if (NumberSlot(changes, "codingRate", &value))
    settings.codingRate = static_cast<uint32_t>(std::trunc(value));
  // Reals are accepted for the whole-number settings and cut toward zero, so 17.9 gives 17. This
  // field is signed, unlike the other three, so a negative power passes through.
  if (NumberSlot(changes, "txPower", &value)) settings.txPower = static_cast<int32_t>(std::trunc(value));
  if (NumberSlot(changes, "pathHashSize", &value))
    settings.pathHashSize = static_cast<uint32_t>(std::trunc(value));
  return TrueOrNil(HostMeshSetRadio(&settings));
}

Ref FHostMeshBandwidths(const RefVar&) {
  const long count = HostMeshBandwidthCount();
  RefVar list(MakeArray(count));
  for (long i = 0; i < count; ++i) {
    // Rounded to two decimals just as RadioFrame rounds the bandwidth, so a script can match the
    // current setting against this list.
    RefVar bandwidth(Rounded(HostMeshBandwidth(i), 100));
    SetArraySlotRef(list.Get(), i, bandwidth.Get());
  }
  return list.Get();
}

Ref FHostMeshPowerSwitchable(const RefVar&) {
  return TrueOrNil(HostMeshPowerSwitchable());
}

Ref FHostMeshPowered(const RefVar&) {
  return TrueOrNil(HostMeshPowered());
}

// NIL covers both a radio that has no switch and a switching that failed; only the second leaves a
// line on stderr. A script can tell them apart with FHostMeshPowerSwitchable.
Ref FHostMeshSetPower(const RefVar&, const RefVar& on) {
  if (!HostMeshPowerSwitchable()) return NILREF;
  const bool wanted = NOTNIL(on.Get());
  const bool done = HostMeshSetPower(wanted);
  std::fprintf(stderr, "[host] the LoRa radio %s%s\n", wanted ? "on" : "off",
               done ? "" : " - it could not be switched");
  return TrueOrNil(done);
}

// The function's type is lost in the void pointer, so the compiler cannot check the argument count
// against the signature; the two must be kept in step by hand.
struct Row {
  const char* name;
  void* function;
  long arguments;
};

}  // namespace host_mesh_functions

using namespace host_mesh_functions;

// The counts leave out the unnamed first RefVar that each function takes: FHostMeshSaveContact has
// four parameters and is listed with 3. A new function needs a row here to be reachable from
// scripts, and the rows are defined from top to bottom.
void HostRegisterMeshFunctions() {
  static const Row kRows[] = {
      {"HostMeshAvailable", reinterpret_cast<void*>(FHostMeshAvailable), 0},
      {"HostMeshStatus", reinterpret_cast<void*>(FHostMeshStatus), 0},
      {"HostMeshContacts", reinterpret_cast<void*>(FHostMeshContacts), 0},
      {"HostMeshLastUnreadable", reinterpret_cast<void*>(FHostMeshLastUnreadable), 0},
      {"HostMeshSetLocation", reinterpret_cast<void*>(FHostMeshSetLocation), 2},
      {"HostMeshLastMismatched", reinterpret_cast<void*>(FHostMeshLastMismatched), 0},
      {"HostMeshTraceRx", reinterpret_cast<void*>(FHostMeshTraceRx), 1},
      {"HostMeshChannels", reinterpret_cast<void*>(FHostMeshChannels), 0},
      {"HostMeshJoinChannel", reinterpret_cast<void*>(FHostMeshJoinChannel), 2},
      {"HostMeshLeaveChannel", reinterpret_cast<void*>(FHostMeshLeaveChannel), 1},
      {"HostMeshSendChannelText", reinterpret_cast<void*>(FHostMeshSendChannelText), 2},
      {"HostMeshSaveContact", reinterpret_cast<void*>(FHostMeshSaveContact), 3},
      {"HostMeshSendText", reinterpret_cast<void*>(FHostMeshSendText), 2},
      {"HostMeshSendState", reinterpret_cast<void*>(FHostMeshSendState), 1},
      {"HostMeshNextMessage", reinterpret_cast<void*>(FHostMeshNextMessage), 0},
      {"HostMeshAdvertise", reinterpret_cast<void*>(FHostMeshAdvertise), 0},
      {"HostMeshSetName", reinterpret_cast<void*>(FHostMeshSetName), 1},
      {"HostMeshRegions", reinterpret_cast<void*>(FHostMeshRegions), 0},
      {"HostMeshRegion", reinterpret_cast<void*>(FHostMeshRegion), 0},
      {"HostMeshSetRegion", reinterpret_cast<void*>(FHostMeshSetRegion), 1},
      {"HostMeshRegionSettings", reinterpret_cast<void*>(FHostMeshRegionSettings), 1},
      {"HostMeshRadio", reinterpret_cast<void*>(FHostMeshRadio), 0},
      {"HostMeshSetRadio", reinterpret_cast<void*>(FHostMeshSetRadio), 1},
      {"HostMeshBandwidths", reinterpret_cast<void*>(FHostMeshBandwidths), 0},
      {"HostMeshPowerSwitchable", reinterpret_cast<void*>(FHostMeshPowerSwitchable), 0},
      {"HostMeshPowered", reinterpret_cast<void*>(FHostMeshPowered), 0},
      {"HostMeshSetPower", reinterpret_cast<void*>(FHostMeshSetPower), 1},
  };
  for (const Row& row : kRows)
    HostDefineFunction(row.name, row.function, row.arguments);
}
