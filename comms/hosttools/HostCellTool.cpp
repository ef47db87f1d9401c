/*
 * Turns option requests into calls on the host's cellular service, and that service's events into
 * numbers posted as comm events. Requests arrive in `ProcessOptionStart`, which for dialing and
 * sending digits takes the number from a separate option in the control array. In the other
 * direction a periodic tick empties the host's event queue into `fQueue`, and `PostQueued` hands
 * entries on one at a time, oldest first. Both the tick and `GetCommEvent` drive that posting, so
 * an entry that could not be posted waits for the next of them. Byte transfers complete at once
 * with `kHostErrNoData`.
 */
#include "comms/hosttools/HostCellTool.h"

#include <algorithm>
#include <cstring>

#include "comms/hosttools/HostLinkTool.h"
#include "comms/hosttools/HostTCPTool.h"
#include "comms/tools/CommErrors.h"
#include "comms/tools/OptionArray.h"
#include "host/cellular/HostCellular.h"

namespace host_cell_tool {

constexpr long kCellOptionDone = 0;
constexpr long kCellOptionFailed = -1;
// Answered for labels that are recognised but not acted on, which keeps them from reaching the
// base class.
constexpr long kCellOptionNotOffered = -4;
// The fixed part of a 'rout' phone number: the type word and the count word.
constexpr unsigned long kCellNumberAt = 16;

// Anything else in a number is skipped rather than refused: "(555) 12-34" is dialed as "5551234".
bool CellDialable(char c) {
  return (c >= '0' && c <= '9') || c == '#' || c == '*' || c == '+';
}

}  // namespace host_cell_tool

using namespace host_cell_tool;

// Events left in the host's queue from before the open are read and dropped, so that the first
// tick does not report an earlier call as this one's.
long THostCellTool::OpenStart(TOptionArray*) {
  if (!HostCellularStarted()) return kHostErrNoService;
  HostCellEvent event;
  while (HostCellularNextEvent(&event, kCellReaderTransport)) {
  }
  SetTimer(kHostCellTick);
  return 0;
}

// Reloads a timer that has run out, which makes the tick periodic. A period of 0 means no timer is
// set, and nothing is reloaded.
void THostCellTool::HandleInternalEvent() {
  if (fTimerPeriod != 0 && fTimeRemaining == 0) fTimeRemaining = fTimerPeriod;
}

// When the queue is full the oldest entry gives way: a ninth value drops slot 0, moves the other
// seven down and lands in slot 7.
void THostCellTool::Queue(unsigned long value) {
  if (fQueued == kCellEventQueueSize) {
    std::memmove(fQueue, fQueue + 1, (kCellEventQueueSize - 1) * sizeof fQueue[0]);
    --fQueued;
  }
  fQueue[fQueued++] = value;
}

// Posts at most one entry per call. The entry leaves the queue only after `PostCommEvent` has
// answered 0, so a failed post loses nothing and keeps the order.
void THostCellTool::PostQueued() {
  if (fQueued == 0) return;
  TCommToolGetEventReply event;
  event.fEventCode = kCellCommEventCode;
  event.fEventTime = TTime();
  event.fEventValue = fQueue[0];
  event.fServiceId = ServiceId();
  if (PostCommEvent(event, 0) != 0) return;
  std::memmove(fQueue, fQueue + 1, (kCellEventQueueSize - 1) * sizeof fQueue[0]);
  --fQueued;
}

void THostCellTool::HandleTimerTick() {
  HostCellEvent event;
  while (HostCellularNextEvent(&event, kCellReaderTransport)) {
    switch (event.kind) {
      case kCellEventRing:
        Queue(1);
        break;
      case kCellEventConnected:
        Queue(8);
        break;
      case kCellEventEnded:
      case kCellEventNoAnswer:
        Queue(6);
        break;
      // Busy is the one event that queues two values, 11 and then 6, the same 6 that ends other
      // calls. Only one is posted per tick, so the 6 follows on a later tick or `GetCommEvent`.
      case kCellEventBusy:
        Queue(11);
        Queue(6);
        break;
      default:
        break;
    }
  }
  PostQueued();
}

// A waiting entry is posted right away instead of at the next tick. With nothing queued the
// request goes to the base class.
void THostCellTool::GetCommEvent() {
  if (fQueued == 0) {
    TCommTool::GetCommEvent();
    return;
  }
  PostQueued();
}

bool THostCellTool::PhoneNumberOption(char* buffer, long size) {
  if (buffer == nullptr || size <= 0) return false;
  // Zeroing the whole buffer terminates the number, since at most size - 1 characters are stored,
  // and leaves an empty string on the failures below.
  std::memset(buffer, 0, static_cast<size_t>(size));
  TOptionArray* array = fControlOptions.fOptions;
  if (array == nullptr) return false;
  TOption* route = nullptr;
  for (long i = 0; i < array->GetArrayCount() && route == nullptr; ++i)
    if (array->OptionAt(i)->Label() == kRouteAddressLabel) route = array->OptionAt(i);
  if (route == nullptr) return false;
  unsigned long type = 0, count = 0;
  if (route->Length() >= sizeof type) std::memcpy(&type, route->Data(), sizeof type);
  if (type == kPhoneNumberAddressType && route->Length() >= kCellNumberAt) {
    std::memcpy(&count, route->Data() + 8, sizeof count);
    // The count comes from the client: never past the option's own data.
    count = std::min(count, route->Length() - kCellNumberAt);
    long used = 0;
    const auto* number = reinterpret_cast<const char*>(route->Data() + kCellNumberAt);
    for (unsigned long i = 0; i < count && used < size - 1; ++i)
      if (CellDialable(number[i])) buffer[used++] = number[i];
  }
  // The option is marked as handled even when its type did not match or no dialable character was
  // found; the caller learns of that from the false result.
  route->SetStatus(0);
  route->SetProcessed();
  return buffer[0] != 0;
}

long THostCellTool::ProcessOptionStart(TOption* option, unsigned long label, unsigned long opCode) {
  const bool set = IsSetOpCode(opCode);
  char number[256];
  switch (label) {
    case OptionLabel("outg"):
      // The operation is tested first, so a request that is not a set neither touches the 'rout'
      // option nor dials.
      if (!set || !PhoneNumberOption(number, sizeof number)) return kCellOptionFailed;
      return HostCellularDial(number) == 1 ? kCellOptionDone : kCellOptionFailed;
    case OptionLabel("sdgt"):
      if (!set || !PhoneNumberOption(number, sizeof number)) return kCellOptionFailed;
      return HostCellularSendDigits(number) == 1 ? kCellOptionDone : kCellOptionFailed;
    case OptionLabel("answ"):
      return set && HostCellularAnswer() == 1 ? kCellOptionDone : kCellOptionFailed;
    case OptionLabel("disc"):
      return set && HostCellularHangUp() == 1 ? kCellOptionDone : kCellOptionFailed;
    case OptionLabel("tasp"):
      if (!set || option->Length() < 1) return kCellOptionFailed;
      return HostCellularSetSpeaker(option->Data()[0] != 0 ? 1 : 0) == 1 ? kCellOptionDone
                                                                         : kCellOptionFailed;
    case kRouteAddressLabel: {
      // A 'rout' option that is being set is only accepted here; its number is used when
      // `PhoneNumberOption` looks it up. The two get operations fill in the number the host
      // reports.
      if (opCode != kOptionOpGetDefault && opCode != kOptionOpGetCurrent) return kCellOptionDone;
      if (option->Length() <= kCellNumberAt) return kCellOptionFailed;
      HostCellStatusInfo info;
      HostCellularStatus(&info);
      const unsigned long length = strnlen(info.number, sizeof info.number);
      if (length == 0) return kCellOptionFailed;
      const unsigned long room = option->Length() - kCellNumberAt;
      const unsigned long copied = std::min(length, room);
      // The room is cleared before copying so that no part of the client's earlier number remains
      // behind a shorter one.
      std::memset(option->Data() + kCellNumberAt, 0, room);
      std::memcpy(option->Data() + kCellNumberAt, info.number, copied);
      const unsigned long type = kPhoneNumberAddressType;
      std::memcpy(option->Data(), &type, sizeof type);
      std::memcpy(option->Data() + 8, &length, sizeof length);
      return kCellOptionDone;
    }
    case OptionLabel("cell"):
    case OptionLabel("ctso"):
    case OptionLabel("taps"):
      return kCellOptionDone;
    case OptionLabel("forw"):
    case OptionLabel("focr"):
    case OptionLabel("hold"):
    case OptionLabel("tran"):
    case OptionLabel("unho"):
      return kCellOptionNotOffered;
    default:
      return TCommTool::ProcessOptionStart(option, label, opCode);
  }
}

void THostCellTool::PutBytes(CBufferList*) {
  PutComplete(kHostErrNoData, 0);
}
void THostCellTool::PutFramedBytes(CBufferList*, unsigned char) {
  PutComplete(kHostErrNoData, 0);
}
void THostCellTool::KillPut() {
  KillPutComplete(0);
}
void THostCellTool::GetBytes(CBufferList*) {
  GetComplete(kHostErrNoData, 0, 0);
}
void THostCellTool::GetFramedBytes(CBufferList*) {
  GetComplete(kHostErrNoData, 0, 0);
}
void THostCellTool::KillGet() {
  KillGetComplete(0);
}

constinit const TClassInfo THostCellService::kClassInfo =
    MakeClassInfo<THostCellService>("THostCellService", "TCMService", "serv\0cell\0", 0x10000);

long THostCellService::Start(TOptionArray* options, unsigned long serviceId, TServiceInfo* serviceInfo) {
  auto* tool = new THostCellTool(serviceId);
  return StartAndOpenCommTool(tool, serviceId, serviceInfo, options, this);
}

long THostCellService::DoneStarting(TAEvent* event, unsigned long size, TServiceInfo*) {
  return CommToolOpenResult(event, size);
}
