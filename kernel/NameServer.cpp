/*
 * Runs the name server task and the client calls that reach it through its port. The task takes
 * one message at a time in TaskMain and keeps names, event receivers and resource holders in lists
 * without locks. Work that must wait for others is parked: waiters, a broadcast and an arbitration
 * question each keep a copy of the client's token and are answered by a later message. Clients put
 * strings into shared memory, send a request and block for the reply. Names map to two words,
 * which the configuration calls and the gestalt registry use for their own data.
 */
#include "kernel/NameServer.h"
#include "base/Exceptions.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "kernel/Boot.h"
#include "kernel/Events.h"
#include "kernel/GenericCalls.h"
#include "kernel/GraphicsHooks.h"
#include "kernel/PenInputHooks.h"
#include "kernel/Ports.h"
#include "kernel/UserObjects.h"
#include "kernel/UserTime.h"
#include "kernel/host/KernelErrors.h"
#include "kernel/host/Reboot.h"

// Points at the running server's request port: set once TaskConstructor has succeeded, and null
// again after TaskDestructor.
TUPort* gNameServer = nullptr;

namespace {

void CopyGestaltData(void* to, const void* from, unsigned long size) {
  std::memcpy(to, from, size);
}

}  // namespace

// Called through a pointer so that another copy routine can be put in. TUGestalt::Gestalt runs it
// under an exception handler, so a routine put here may raise an access fault.
void (*gGestaltCopyData)(void* to, const void* from, unsigned long size) = CopyGestaltData;

namespace {

// A bit within the message type, not a whole type: TaskMain tests it with & to tell the end of one
// of its own sends from a client's request.
constexpr unsigned long kSendCompletionType = 0x2000000;
// Requests of several layouts are received into one buffer of this many bytes and then read
// through a cast, so a request struct must fit in it.
constexpr unsigned long kRequestBufferSize = 80;
// The user reference constant of the broadcast message: its completion continues the broadcast.
constexpr unsigned long kBroadcastTag = 2;
// The message type of a question to a resource's holder.
constexpr unsigned long kResourceNotifyType = 0x40;
constexpr unsigned long kBroadcastType = 1;
constexpr unsigned long kNameServerStack = 6000;

// A copy made as part of a reply names the message and its signature; other copies name neither.
unsigned long TokenMessage(const TUMsgToken* token) {
  return token != nullptr ? token->GetMsgId() : 0;
}

unsigned long TokenSignature(const TUMsgToken* token) {
  return token != nullptr ? token->GetSignature() : 0;
}
constexpr unsigned long kNameServerPriority = 10;
constexpr unsigned long kNameServerName = 0x6E616D65;  // 'name'

}  // namespace

// A holder of a resource: its port, told of the resource, and a copy of the data it gave.
struct TResOwnerInfo {
  // Owns the port object and the data copy; the copy stays usable after the claimant's message has
  // been answered and its shared memory reused.
  TUPort fPort;
  unsigned char* fData = nullptr;
  // The number of bytes really copied, which may be less than the size the claimant's object
  // reported.
  unsigned long fSize = 0;

  explicit TResOwnerInfo(unsigned long portId) : fPort(portId) {}
  ~TResOwnerInfo() { delete[] fData; }
  TResOwnerInfo(const TResOwnerInfo&) = delete;
  TResOwnerInfo& operator=(const TResOwnerInfo&) = delete;
};

// Who owns a resource, who waits for it, and the question out to its holder.
struct TResArbitrationInfo {
  // While this flag is set the record is also linked into the server's fAsking list, and
  // DropRecord and Unregister leave its deletion to FinishQuestion.
  static constexpr unsigned long kAsking = 1;   // a claim is being asked of the holder
  static constexpr unsigned long kRemoved = 2;  // the registration went meanwhile

  unsigned long fFlags = 0;
  // Asked to give the resource up when there is no active holder, and told that it is free when
  // the active holder lets go.
  TResOwnerInfo* fPassive = nullptr;
  TResOwnerInfo* fActive = nullptr;
  // Event, message and answer live in the record because the question is sent asynchronously: they
  // must outlast the call to Claim that sends it.
  TResNotifyEvent fEvent;
  TUAsyncMessage fMessage;
  TResAnswerEvent fAnswer;
  // A copy of the claimant's token, so that FinishQuestion can read the claimant's data and answer
  // it long after the request was received.
  TUMsgToken fClaimantToken;
  unsigned long fClaimantPort = 0;
  unsigned long fClaimantData = 0;
  // The question's user reference constant points here.
  unsigned long fTag = 1;
  // The question is recognised by the address of fTag, so a record must stay where it was
  // allocated; copying is deleted for that reason among others.
  TResArbitrationInfo* fSelf = this;
  TResArbitrationInfo* fNextAsking = nullptr;
  // The name and type the question points at, kept here once the registration went.
  char* fKeptName = nullptr;
  char* fKeptType = nullptr;

  TResArbitrationInfo() = default;
  ~TResArbitrationInfo() {
    delete fPassive;
    delete fActive;
    delete[] fKeptName;
    delete[] fKeptType;
  }
  TResArbitrationInfo(const TResArbitrationInfo&) = delete;
  TResArbitrationInfo& operator=(const TResArbitrationInfo&) = delete;
  // True when the record has nothing left to remember. A question under way counts as use, because
  // its completion still has to find the record.
  bool HoldsNoOne() const { return fActive == nullptr && fPassive == nullptr && (fFlags & kAsking) == 0; }
};

// Owns its two strings, which are allocated with new[]. The arbitration record stays null until
// the first claim, so most work on names need not look at it.
struct TObjectNameEntry {
  TObjectNameEntry* fNext;
  unsigned long fValue;
  unsigned long fSpec;
  char* fName;
  char* fType;
  TResArbitrationInfo* fArbitration = nullptr;
};

// A client blocked until its name comes or goes. The waiter owns both strings and a copy of the
// token; whoever unlinks it answers the token and frees all of it.
struct TObjectNameWaiter {
  TObjectNameWaiter* fNext;
  TUMsgToken fToken;
  char* fName;
  char* fType;
};

// Plain data with no ownership, so the receiver arrays can be grown and shifted with memcpy and
// memmove.
struct SysEventReceiver {
  unsigned long fPortId;
  unsigned long fSendTimeout;
  unsigned long fMessageType;
};

// An event code and its receivers, kept in ascending (unsigned) port order.
struct EventMasterListItem {
  EventMasterListItem* fNext;
  unsigned long fEventCode;
  SysEventReceiver* fReceivers;
  unsigned long fCount;
  unsigned long fCapacity;
};

namespace {

// Both strings must match exactly, so one name may be registered once under each of several types.
bool SameName(const char* name, const char* type, const char* otherName, const char* otherType) {
  return std::strcmp(name, otherName) == 0 && std::strcmp(type, otherType) == 0;
}

void FreeStrings(char* name, char* type) {
  delete[] name;
  delete[] type;
}

// Copies a client's string out of its shared-memory object, always zero-terminated.
long CopyClientString(unsigned long memId, TUMsgToken* token, char** into) {
  TUSharedMem memory(memId);
  unsigned long size = 0;
  long result = memory.GetSize(&size);
  if (result != 0) return result;
  // One byte more than the object's size, so that a string sent without its zero still gets one. A
  // client's "name" arrives as 5 bytes and gets a 6-byte buffer.
  char* text = new (std::nothrow) char[size + 1];
  if (text == nullptr) return kOSErrNoMemory;
  unsigned long copied = 0;
  result = size == 0
               ? 0
               : memory.CopyFromShared(&copied, text, size, 0, TokenMessage(token), TokenSignature(token));
  // The copy may report more data than was asked for; the part that fitted is kept and used as the
  // string.
  if (result == kOSErrSizeTooLargeError) result = 0;
  if (result != 0) {
    delete[] text;
    return result;
  }
  // Ends the text after the bytes that arrived, and at most at index size, the last byte of the
  // buffer. An empty object thus gives an empty string.
  text[copied < size ? copied : size] = 0;
  *into = text;
  return 0;
}

// Sends the result twice, as the message result and in the reply's result word, so a client can
// use whichever it looks at.
void Answer(TUMsgToken* token, unsigned long value, unsigned long spec, long result) {
  TNameServerReply reply = {value, spec, result};
  token->ReplyRPC(&reply, sizeof reply, result);
}

}  // namespace

// Adds up the bytes, so the order of letters does not matter: "ab" and "ba" both give 97 + 98 =
// 195 and share a bucket. The type takes no part, so all types of one name lie in the same bucket
// and SameName tells them apart. Reading bytes as unsigned keeps letters above 127 from
// subtracting.
unsigned long TNameServer::Hash(const char* name) {
  unsigned long sum = 0;
  for (const unsigned char* byte = reinterpret_cast<const unsigned char*>(name); *byte != 0; ++byte)
    sum += *byte;
  return sum % kNameBuckets;
}

long TNameServer::TaskConstructor() {
  fEvents = nullptr;
  long result = fRequestPort.Init();
  if (result != 0) return result;
  result = fBroadcastReplyMem.Init();
  if (result != 0) return result;
  // Published after both objects are ready, since clients may look up the port and send to it as
  // soon as it is known. A failure before this leaves nothing published.
  gNameServer = &fRequestPort;
  SetWellKnownObject(kWellKnownNameServer, fRequestPort.GetId());
  return 0;
}

void TNameServer::TaskDestructor() {
  for (TObjectNameList& bucket : fBuckets) {
    // Waiters are freed here without an answer to their tokens.
    for (TObjectNameWaiter** chain : {&bucket.fRegisterWaiters, &bucket.fUnregisterWaiters}) {
      while (*chain != nullptr) {
        TObjectNameWaiter* waiter = *chain;
        *chain = waiter->fNext;
        FreeStrings(waiter->fName, waiter->fType);
        delete waiter;
      }
    }
    while (bucket.fEntries != nullptr) {
      TObjectNameEntry* entry = bucket.fEntries;
      bucket.fEntries = entry->fNext;
      // A record with a question out is also in the fAsking list and is deleted in the loop at the
      // end; deleting it here too would free it twice.
      if (entry->fArbitration != nullptr && (entry->fArbitration->fFlags & TResArbitrationInfo::kAsking) == 0)
        delete entry->fArbitration;
      FreeStrings(entry->fName, entry->fType);
      delete entry;
    }
  }
  while (fEvents != nullptr) {
    EventMasterListItem* item = fEvents;
    fEvents = item->fNext;
    delete[] item->fReceivers;
    delete item;
  }
  while (fAsking != nullptr) {
    TResArbitrationInfo* record = fAsking;
    fAsking = record->fNextAsking;
    delete record;
  }
  // Leaves the pointer alone if it names some other server's port by now.
  if (gNameServer == &fRequestPort) gNameServer = nullptr;
}

// Serves one message after another, which is what lets the lists go without locks. A handler that
// blocks therefore holds up the other clients, as TellFree does. The loop ends when Receive
// reports kOSErrNotATask.
void TNameServer::TaskMain() {
  alignas(unsigned long) unsigned char buffer[kRequestBufferSize];
  for (;;) {
    unsigned long size = 0;
    unsigned long type = 0;
    TUMsgToken token;
    // Cleared for each message, so the fields a short request does not bring read as 0 and not as
    // those of the request before.
    std::memset(buffer, 0, sizeof buffer);
    // While a broadcast runs, further broadcast requests (type 1) wait for its end.
    unsigned long filter = fBroadcasting != 0 ? kMsgFilterAny & ~1UL : kMsgFilterAny;
    long result = fRequestPort.Receive(&size, buffer, sizeof buffer, &token, &type, 0, filter);
    // Looked at before the result, so that a send which ended with an error or a timeout still
    // moves its broadcast or question on.
    if (type & kSendCompletionType) {
      unsigned long tag = 0;
      if (token.GetUserRefCon(&tag) == 0) {
        // Any other tag is the address of a record's fTag. An unsigned long is aligned to its
        // size, so such an address cannot be 2.
        if (tag == kBroadcastTag) {
          if (fBroadcasting != 0) ContinueBroadcast();
        } else {
          FinishQuestion(tag);
        }
      }
      continue;
    }
    // A request too long for the buffer is still served from what was received. Other errors drop
    // the message and the loop goes on.
    if (result != 0 && result != kOSErrSizeTooLargeError) {
      if (result == kOSErrNotATask) return;
      continue;
    }
    unsigned long command = reinterpret_cast<TNameServerRequest*>(buffer)->fCommand;
    switch (command) {
      case kRegisterForSystemEvent:
        Answer(&token, 0, 0, RegisterForEvent(*reinterpret_cast<TSysEventRequest*>(buffer)));
        break;
      case kUnregisterForSystemEvent:
        Answer(&token, 0, 0, UnregisterForEvent(*reinterpret_cast<TSysEventRequest*>(buffer)));
        break;
      case kSendSystemEvent:
        // Replies later, from the copied token. The filter above holds back the message type and
        // not the command, so senders must use kBroadcastType for a second broadcast to wait its
        // turn.
        StartBroadcast(*reinterpret_cast<TSysEventRequest*>(buffer), &token);
        break;
      case kGestaltRequest:
        ServeGestalt(*reinterpret_cast<TGestaltRequest*>(buffer), &token);
        break;
      default:
        // Commands unknown here also go to ServeNames, which answers them with kOSErrBadParameter
        // once their strings could be read.
        ServeNames(command, reinterpret_cast<TNameRequest*>(buffer), &token);
        break;
    }
  }
}

// Searches one bucket, newest entry first. The result stays valid until Unregister removes the
// entry.
TObjectNameEntry* TNameServer::Find(const char* name, const char* type) {
  for (TObjectNameEntry* entry = fBuckets[Hash(name)].fEntries; entry != nullptr; entry = entry->fNext) {
    if (SameName(name, type, entry->fName, entry->fType)) return entry;
  }
  return nullptr;
}

// Copies the client's strings into fName and fType, runs the command, then frees whatever strings
// are left. A branch that hands them to an entry or a waiter must set both to null, or they would
// be freed while in use. A branch that replies itself, or parks the token, must set replied, or
// the client would be answered a second time.
void TNameServer::ServeNames(unsigned long command, TNameRequest* request, TUMsgToken* token) {
  // CopyClientString leaves its target untouched on failure, so both start as null for the
  // FreeStrings below to be harmless.
  fName = nullptr;
  fType = nullptr;
  long result = CopyClientString(request->fNameMemId, token, &fName);
  if (result == 0) result = CopyClientString(request->fTypeMemId, token, &fType);
  unsigned long value = 0;
  unsigned long spec = 0;
  bool replied = false;
  if (result == 0) {
    TObjectNameList& bucket = fBuckets[Hash(fName)];
    TObjectNameEntry* entry = Find(fName, fType);
    switch (command) {
      case kRegisterName:
        result = Register(fName, fType, request->fValue, request->fSpec);
        // On success the new entry owns the strings. On failure they are still ours and are freed
        // at the end.
        if (result == 0) fName = fType = nullptr;
        break;
      case kUnregisterName:
        result = Unregister(fName, fType);
        break;
      case kWaitForRegister:
      case kWaitForUnregister: {
        // True when what the client waits for already holds: waiting for registration with an
        // entry present, or for unregistration with none. In the other two cases the client is
        // parked.
        bool answerNow = (command == kWaitForRegister) == (entry != nullptr);
        if (answerNow) {
          if (entry != nullptr) {
            value = entry->fValue;
            spec = entry->fSpec;
          } else {
            // Waiting for a name that is not there to go is an error, while a client that was
            // parked and then sees the name go gets 0.
            result = kOSErrNameNotRegistered;
          }
          break;
        }
        // Takes over the strings and a copy of the token; the client stays blocked in its call
        // until Register or Unregister answers that copy.
        auto* waiter = new (std::nothrow) TObjectNameWaiter{nullptr, *token, fName, fType};
        if (waiter == nullptr) {
          result = kOSErrNoMemory;
          break;
        }
        TObjectNameWaiter*& chain =
            command == kWaitForRegister ? bucket.fRegisterWaiters : bucket.fUnregisterWaiters;
        waiter->fNext = chain;
        chain = waiter;
        fName = fType = nullptr;
        replied = true;
        break;
      }
      case kResourceArbitration:
        // The message result is 0; the reply's result word tells the claimant.
        result = entry == nullptr
                     ? kOSErrNameNotRegistered
                     : Arbitrate(entry, *reinterpret_cast<TResArbitrationRequest*>(request), token);
        // 1 means that the claimant was answered already or will be when the holder's answer
        // comes, so nothing may be sent here.
        if (result != 1) {
          TNameServerReply reply = {0, 0, result};
          token->ReplyRPC(&reply, sizeof reply, 0);
        }
        result = 0;
        replied = true;
        break;
      case kLookupName:
        if (entry == nullptr) {
          result = kOSErrNameNotRegistered;
        } else {
          value = entry->fValue;
          spec = entry->fSpec;
        }
        break;
      default:
        result = kOSErrBadParameter;
        break;
    }
  }
  FreeStrings(fName, fType);
  fName = fType = nullptr;
  if (!replied) Answer(token, value, spec, result);
}

// Takes ownership of both strings when it returns 0; on an error they stay with the caller. It
// then answers the clients waiting for exactly this name and type with the new value and spec.
long TNameServer::Register(char* name, char* type, unsigned long value, unsigned long spec) {
  if (Find(name, type) != nullptr) return kOSErrNameAlreadyRegistered;
  auto* entry = new (std::nothrow) TObjectNameEntry{nullptr, value, spec, name, type};
  if (entry == nullptr) return kOSErrNoMemory;
  TObjectNameList& bucket = fBuckets[Hash(name)];
  entry->fNext = bucket.fEntries;
  bucket.fEntries = entry;
  // link points at the pointer that leads to the current waiter, so a waiter is taken out the same
  // way at the head and in the middle. After a removal link stays put, as it already leads to the
  // next waiter.
  for (TObjectNameWaiter** link = &bucket.fRegisterWaiters; *link != nullptr;) {
    TObjectNameWaiter* waiter = *link;
    if (!SameName(name, type, waiter->fName, waiter->fType)) {
      link = &waiter->fNext;
      continue;
    }
    *link = waiter->fNext;
    Answer(&waiter->fToken, value, spec, 0);
    FreeStrings(waiter->fName, waiter->fType);
    delete waiter;
  }
  return 0;
}

// Unlinks the entry first, then settles its arbitration record, and then answers those waiting for
// the name to go. The strings passed in must not be the entry's own, since those are freed or
// moved to the record here.
long TNameServer::Unregister(const char* name, const char* type) {
  TObjectNameList& bucket = fBuckets[Hash(name)];
  TObjectNameEntry** entryLink = &bucket.fEntries;
  while (*entryLink != nullptr && !SameName(name, type, (*entryLink)->fName, (*entryLink)->fType)) {
    entryLink = &(*entryLink)->fNext;
  }
  TObjectNameEntry* entry = *entryLink;
  if (entry == nullptr) return kOSErrNameNotRegistered;
  *entryLink = entry->fNext;
  if (TResArbitrationInfo* record = entry->fArbitration) {
    // A record asking its holder is left to the answer, which tells the claimant the name went.
    // The holder may still read the name and type the question points at: the record keeps them.
    if ((record->fFlags & TResArbitrationInfo::kAsking) != 0) {
      record->fFlags |= TResArbitrationInfo::kRemoved;
      record->fKeptName = entry->fName;
      record->fKeptType = entry->fType;
      // The record owns the strings now; with nulls here the FreeStrings at the end does not free
      // them under the holder.
      entry->fName = entry->fType = nullptr;
    } else {
      delete record;
    }
    entry->fArbitration = nullptr;
  }
  for (TObjectNameWaiter** link = &bucket.fUnregisterWaiters; *link != nullptr;) {
    TObjectNameWaiter* waiter = *link;
    // Compares with the caller's strings, because the entry's may have moved to the record just
    // above and be null.
    if (!SameName(name, type, waiter->fName, waiter->fType)) {
      link = &waiter->fNext;
      continue;
    }
    *link = waiter->fNext;
    Answer(&waiter->fToken, 0, 0, 0);
    FreeStrings(waiter->fName, waiter->fType);
    delete waiter;
  }
  FreeStrings(entry->fName, entry->fType);
  delete entry;
  return 0;
}

// Finds or creates the item for the event code, then inserts the port in ascending order.
// SendToNextReceiver relies on that order, and on each port being there once, to go on from the
// last port it served.
long TNameServer::RegisterForEvent(const TSysEventRequest& request) {
  EventMasterListItem** link = &fEvents;
  while (*link != nullptr && (*link)->fEventCode != request.fEventCode)
    link = &(*link)->fNext;
  EventMasterListItem* item = *link;
  if (item == nullptr) {
    item = new (std::nothrow) EventMasterListItem{nullptr, request.fEventCode, nullptr, 0, 0};
    if (item == nullptr) return kOSErrNoMemory;
    *link = item;
  }
  // Stops at the first port not below the new one, which is both the place to insert and the one
  // place where a duplicate could be.
  unsigned long at = 0;
  while (at < item->fCount && item->fReceivers[at].fPortId < request.fPortOrMsgId)
    ++at;
  if (at < item->fCount && item->fReceivers[at].fPortId == request.fPortOrMsgId) {
    return kOSErrNameAlreadyRegistered;
  }
  // Room grows 4, 8, 16 and so on. The old array is kept until the new one is allocated, so a
  // failure here leaves the receivers as they were.
  if (item->fCount == item->fCapacity) {
    unsigned long capacity = item->fCapacity == 0 ? 4 : item->fCapacity * 2;
    auto* receivers = new (std::nothrow) SysEventReceiver[capacity];
    if (receivers == nullptr) return kOSErrNoMemory;
    if (item->fCount != 0) std::memcpy(receivers, item->fReceivers, item->fCount * sizeof(SysEventReceiver));
    delete[] item->fReceivers;
    item->fReceivers = receivers;
    item->fCapacity = capacity;
  }
  // Opens a gap at the insertion place. With ports 3, 7, 9 and a new 5, at is 1 and two receivers
  // move from slots 1 and 2 to 2 and 3.
  std::memmove(item->fReceivers + at + 1, item->fReceivers + at,
               (item->fCount - at) * sizeof(SysEventReceiver));
  item->fReceivers[at] = {request.fPortOrMsgId, request.fSendTimeout, request.fMessageType};
  ++item->fCount;
  return 0;
}

// Removes one port from one event. A broadcast under way is not disturbed, as it remembers a port
// id and not an index.
long TNameServer::UnregisterForEvent(const TSysEventRequest& request) {
  EventMasterListItem** link = &fEvents;
  while (*link != nullptr && (*link)->fEventCode != request.fEventCode)
    link = &(*link)->fNext;
  EventMasterListItem* item = *link;
  if (item == nullptr) return kOSErrNameNotRegistered;
  unsigned long at = 0;
  while (at < item->fCount && item->fReceivers[at].fPortId != request.fPortOrMsgId)
    ++at;
  if (at == item->fCount) return kOSErrNameNotRegistered;
  // Closes the gap, which keeps the order. Removing the last receiver moves 0 bytes.
  std::memmove(item->fReceivers + at, item->fReceivers + at + 1,
               (item->fCount - at - 1) * sizeof(SysEventReceiver));
  // An event without receivers loses its item, so the list does not fill up with codes nobody
  // listens to.
  if (--item->fCount == 0) {
    *link = item->fNext;
    delete[] item->fReceivers;
    delete item;
  }
  return 0;
}

// Keeps everything the broadcast needs in members and sends to the first receiver; the remaining
// ones follow from ContinueBroadcast. There is one set of these members, so a second broadcast
// must not start before the first has ended, which TaskMain's filter sees to.
void TNameServer::StartBroadcast(const TSysEventRequest& request, TUMsgToken* token) {
  fBroadcastCode = request.fEventCode;
  // In this command the shared field carries the id of the sender's message, not a port.
  fBroadcastMsgId = request.fPortOrMsgId;
  fBroadcastStarted = 0;
  fBroadcastReached = 0;
  fBroadcastToken = *token;
  fBroadcasting = 1;
  // Nobody took the message, so no completion will come to end the broadcast: it is ended and
  // answered at once.
  if (!SendToNextReceiver()) {
    fBroadcasting = 0;
    Answer(&fBroadcastToken, 0, 0, kOSErrNameNotRegistered);
  }
}

// Sends the broadcast message to the next receiver that accepts it and returns without waiting for
// it to be handled. Returns true if a send is out, whose completion will call ContinueBroadcast,
// and false if the broadcast is over. One message goes from receiver to receiver, so they get it
// one at a time, in port order.
bool TNameServer::SendToNextReceiver() {
  EventMasterListItem* item = fEvents;
  while (item != nullptr && item->fEventCode != fBroadcastCode)
    item = item->fNext;
  if (item == nullptr) return false;
  // Receivers are found again by port id each time, so that registrations changed meanwhile are safe.
  for (unsigned long at = 0; at < item->fCount; ++at) {
    const SysEventReceiver& receiver = item->fReceivers[at];
    // With ports 3, 7, 9 and 7 served last, 9 is next even if 7 has gone since; a port 5 added
    // meanwhile is passed over. The started flag lets the first receiver have any port id, 0
    // included.
    if (fBroadcastStarted != 0 && receiver.fPortId <= fLastReceiver) continue;
    fBroadcastStarted = 1;
    // Noted before the send, so a receiver whose send fails is passed and not tried again.
    fLastReceiver = receiver.fPortId;
    TUSharedMemMsg message(fBroadcastMsgId);
    // Set again before each send: the completion must come to the request port with the
    // broadcast's tag, or the broadcast would stop halfway with its sender unanswered.
    if (message.SetMsgAvailPort(fRequestPort.GetId()) != 0 || message.SetUserRefCon(kBroadcastTag) != 0) {
      return false;
    }
    TUPort target(receiver.fPortId);
    if (target.SendGoo(fBroadcastMsgId, fBroadcastReplyMem.GetId(), kKeepBuffer, 0, receiver.fMessageType,
                       kSendAsync, 0, receiver.fSendTimeout) == 0) {
      // Means that a send was accepted, not that the receiver dealt with the event. The final
      // answer to the sender depends on this alone.
      fBroadcastReached = 1;
      return true;
    }
  }
  return false;
}

// Runs when a send has ended, whatever its outcome. With no receiver left it answers the sender: 0
// if at least one send was accepted, otherwise kOSErrNameNotRegistered.
void TNameServer::ContinueBroadcast() {
  if (SendToNextReceiver()) return;
  fBroadcasting = 0;
  Answer(&fBroadcastToken, 0, 0, fBroadcastReached != 0 ? 0 : kOSErrNameNotRegistered);
}

// ----- Resource arbitration -----

namespace {

// A holder for a claimant: its port and a copy of the data in its shared-memory object (if it named
// one), read through the claimant's message token.
long MakeOwner(unsigned long portId, unsigned long dataMemId, TUMsgToken* token, TResOwnerInfo** into) {
  auto* owner = new (std::nothrow) TResOwnerInfo(portId);
  if (owner == nullptr) return kOSErrNoMemory;
  if (dataMemId != 0) {
    TUSharedMem data(dataMemId);
    unsigned long size = 0;
    long result = data.GetSize(&size);
    // An object of size 0 gives a holder without data, just as a claim with no object does.
    if (result == 0 && size != 0) {
      owner->fData = new (std::nothrow) unsigned char[size];
      if (owner->fData == nullptr) result = kOSErrNoMemory;
      unsigned long copied = 0;
      if (result == 0)
        result =
            data.CopyFromShared(&copied, owner->fData, size, 0, TokenMessage(token), TokenSignature(token));
      // More data than the size read a moment ago is no error; what fitted is kept.
      if (result == kOSErrSizeTooLargeError) result = 0;
      owner->fSize = copied < size ? copied : size;
    }
    // Deletes the half-made holder with its data and leaves the caller's pointer as it was, which
    // Claim and PassiveClaim count on to see that nobody holds the resource.
    if (result != 0) {
      delete owner;
      return result;
    }
  }
  *into = owner;
  return 0;
}

// Tells a holder the resource is free and waits (up to 30 seconds) for its answer, which changes
// nothing.
void TellFree(TResArbitrationInfo* record, TResOwnerInfo* holder) {
  // Sets the kind alone: the caller must have filled in the event's class, id, name and type
  // before, as PassiveClaim does. The send blocks the server task until the holder answers or the
  // time runs out.
  record->fEvent.fKind = kResourceFree;
  TResAnswerEvent answer;
  unsigned long replySize = 0;
  holder->fPort.SendRPCGoo(kLocalOwnMessage, kLocalOwnReplyMemory, &replySize, &record->fEvent,
                           sizeof record->fEvent, kResourceNotifyType, 0, 0, &answer, sizeof answer,
                           kResourceNotifyTimeout);
}

}  // namespace

// Runs one arbitration operation on a registered name. Returns 1 when the reply has been sent or
// is put off, and otherwise the result that ServeNames is to send to the client.
long TNameServer::Arbitrate(TObjectNameEntry* entry, const TResArbitrationRequest& request,
                            TUMsgToken* token) {
  TResArbitrationInfo* record = entry->fArbitration;
  switch (request.fOperation) {
    case kResourceClaim:
      return Claim(entry, request, token);
    case kResourceUnclaim:
      // Giving up a resource that nobody has claimed counts as success.
      if (record == nullptr) return 0;
      delete record->fActive;
      record->fActive = nullptr;
      // The passive holder gets the resource back and is told so; without one the record has no
      // more use.
      if (record->fPassive != nullptr) {
        TellFree(record, record->fPassive);
      } else {
        DropRecord(entry);
      }
      return 0;
    case kResourcePassiveClaim:
      return PassiveClaim(entry, request, token);
    case kResourcePassiveUnclaim:
      if (record == nullptr) return 0;
      delete record->fPassive;
      record->fPassive = nullptr;
      // An active holder keeps the record alive; it no longer has anyone to hand back to.
      if (record->fActive == nullptr) DropRecord(entry);
      return 0;
    default:
      return kOSErrBadParameter;
  }
}

// Does nothing while a question is out, because the completion still looks for the record and the
// holder may be reading its event.
void TNameServer::DropRecord(TObjectNameEntry* entry) {
  TResArbitrationInfo* record = entry->fArbitration;
  if (record == nullptr || (record->fFlags & TResArbitrationInfo::kAsking) != 0) return;
  delete record;
  entry->fArbitration = nullptr;
}

// Gives a free resource to the claimant at once. If someone holds it, the holder is asked to give
// it up and 1 is returned; FinishQuestion answers the claimant later. While one claim is being
// asked, further ones are refused rather than queued.
long TNameServer::Claim(TObjectNameEntry* entry, const TResArbitrationRequest& request, TUMsgToken* token) {
  TResArbitrationInfo* record = entry->fArbitration;
  if (record == nullptr) {
    record = new (std::nothrow) TResArbitrationInfo;
    if (record == nullptr) return kOSErrNoMemory;
    entry->fArbitration = record;
  } else if ((record->fFlags & TResArbitrationInfo::kAsking) != 0) {
    return kOSErrResourceRefused;
  }
  // The active holder is asked first; the passive one is asked only when nobody is active.
  TResOwnerInfo* holder = record->fActive != nullptr ? record->fActive : record->fPassive;
  if (holder == nullptr) {
    long result = MakeOwner(request.fPortId, request.fDataMemId, token, &record->fActive);
    // True only if MakeOwner failed, so that a failed claim does not leave an empty record behind.
    if (record->HoldsNoOne()) DropRecord(entry);
    return result;
  }
  // Ask the holder to give the resource up; its answer (or the send's end) finishes the claim.
  long result = record->fMessage.GetMsgId() != 0 ? 0 : record->fMessage.Init(1);
  if (result == 0) result = record->fMessage.SetCollectorPort(fRequestPort.GetId());
  if (result == 0)
    result = record->fMessage.fMsg.SetUserRefCon(reinterpret_cast<unsigned long>(&record->fTag));
  if (result != 0) return result;
  record->fEvent.fEventClass = kSystemEventClass;
  record->fEvent.fEventID = kResourceEventId;
  record->fEvent.fKind = kResourceGiveUp;
  record->fEvent.fName = entry->fName;
  record->fEvent.fType = entry->fType;
  record->fAnswer.fEventClass = kSystemEventClass;
  record->fAnswer.fEventID = kResourceEventId;
  // Asynchronous, so a slow holder does not stop the server: the completion comes to the request
  // port as the collector.
  result = holder->fPort.SendRPCGoo(record->fMessage.GetMsgId(), record->fMessage.GetReplyMemId(), nullptr,
                                    &record->fEvent, sizeof record->fEvent, kResourceNotifyType, kSendAsync,
                                    0, &record->fAnswer, sizeof record->fAnswer, kResourceNotifyTimeout);
  if (result != 0) return result;
  // Setting these after the send is early enough, since the completion waits at the request port
  // until this task is back in TaskMain. A failed send has left through the return above, with the
  // record not marked as asking.
  record->fClaimantToken = *token;
  record->fClaimantPort = request.fPortId;
  record->fClaimantData = request.fDataMemId;
  record->fFlags |= TResArbitrationInfo::kAsking;
  record->fNextAsking = fAsking;
  fAsking = record;
  return 1;
}

// Handles the end of a question. Finds the record by the address of its tag, takes it off the
// asking list, and answers the claimant with the holder's decision, or with an error if the name
// has gone.
void TNameServer::FinishQuestion(unsigned long refCon) {
  TResArbitrationInfo** link = &fAsking;
  while (*link != nullptr && reinterpret_cast<unsigned long>(&(*link)->fTag) != refCon)
    link = &(*link)->fNextAsking;
  TResArbitrationInfo* record = *link;
  // A tag that matches no record is ignored, and not used as a pointer.
  if (record == nullptr) return;
  *link = record->fNextAsking;
  record->fNextAsking = nullptr;
  TNameServerReply reply = {0, 0, kOSErrResourceRefused};
  // Unregister cut the record off from its entry, so this is its last user and must delete it.
  if ((record->fFlags & TResArbitrationInfo::kRemoved) != 0) {
    reply.fResult = kOSErrNameNotRegistered;
    record->fClaimantToken.ReplyRPC(&reply, sizeof reply, 0);
    delete record;
    return;
  }
  record->fFlags &= ~(TResArbitrationInfo::kAsking | TResArbitrationInfo::kRemoved);
  // A holder that did not answer leaves the answer's earlier result.
  reply.fResult = record->fAnswer.fResult;
  if (reply.fResult == 0) {
    TResOwnerInfo* claimant = nullptr;
    // Reads the claimant's data before replying, as the copy goes through the claimant's message
    // token.
    reply.fResult =
        MakeOwner(record->fClaimantPort, record->fClaimantData, &record->fClaimantToken, &claimant);
    if (reply.fResult == 0) {
      // The old holder is deleted after the new one was made, so a failed copy leaves it in place.
      // The passive holder stays and gets the resource back when the claimant lets go.
      delete record->fActive;
      record->fActive = claimant;
    }
  }
  record->fClaimantToken.ReplyRPC(&reply, sizeof reply, 0);
}

// Registers the holder to fall back on when nobody is active. It is refused if there is an active
// or a passive holder already; nobody is asked to give way.
long TNameServer::PassiveClaim(TObjectNameEntry* entry, const TResArbitrationRequest& request,
                               TUMsgToken* token) {
  TResArbitrationInfo* record = entry->fArbitration;
  if (record != nullptr && (record->fActive != nullptr || record->fPassive != nullptr))
    return kOSErrResourceRefused;
  if (record == nullptr) {
    record = new (std::nothrow) TResArbitrationInfo;
    if (record == nullptr) return kOSErrNoMemory;
    entry->fArbitration = record;
  }
  long result = MakeOwner(request.fPortId, request.fDataMemId, token, &record->fPassive);
  if (result != 0) {
    if (record->HoldsNoOne()) DropRecord(entry);
    return result;
  }
  // Replies before the notice below: the claimant is blocked in its call until then, and if its
  // own task serves the port it named, it could not answer the notice.
  TNameServerReply reply = {0, 0, 0};
  token->ReplyRPC(&reply, sizeof reply, 0);
  record->fEvent.fEventClass = kSystemEventClass;
  record->fEvent.fEventID = kResourceEventId;
  record->fEvent.fName = entry->fName;
  record->fEvent.fType = entry->fType;
  TellFree(record, record->fPassive);
  // Tells ServeNames that the reply has been sent.
  return 1;
}

// Answers a selector from words that start as 0, so a case fills in the ones that differ and sets
// the size in bytes to send. Error cases leave the size 0 and send no data.
void TNameServer::ServeGestalt(const TGestaltRequest& request, TUMsgToken* token) {
  unsigned long words[21] = {};
  unsigned long size = 0;
  long result = 0;
  switch (request.fSelector) {
    case 0x1000002:
    case 0x1000005:
      words[0] = 1;
      size = sizeof(unsigned long);
      break;
    case 0x1000003: {
      // The machine: four fixed words, the RAM size, the display's width and height, the patch base,
      // the graphics' word, the display's depth, the tablet's resolution, the processor's type and
      // clock speed, and a last word 0.
      words[0] = 0x1000000;
      words[1] = 0x10003000;
      words[2] = 0x20002;
      words[3] = 0x8000;
      words[4] = InternalRAMInfo(0xFFFFFFFF);
      SGestaltGraphicsWords graphics = GestaltGraphicsWords();
      words[5] = graphics.fWidth;
      words[6] = graphics.fHeight;
      unsigned long patchBase = 0;
      unsigned long patchSize = 0;
      result = GetPatchInfo(&patchBase, &patchSize);
      // Sends the upper part of the address alone: a base of 0x12340000 goes out as 0x1234.
      words[7] = patchBase >> 16;
      words[8] = graphics.fGrafWord;
      words[9] = graphics.fDepth;
      words[10] = static_cast<unsigned long>(GestaltTabletResolutionWord());
      words[11] = gMainCPUType;
      words[12] = gMainCPUClockSpeed & 0xFFFFFFFF;
      // 14 words although 13 are filled in: the last goes out as 0. A failed GetPatchInfo still
      // sends the words, together with its error.
      size = 14 * sizeof(unsigned long);
      break;
    }
    case 0x1000004:
      words[0] = gGlobalsThatLiveAcrossReboot[5];
      // Two words are sent, the second of them 0.
      size = 2 * sizeof(unsigned long);
      break;
    case 0x1000006:
      // The first words of the reboot record: what the last start and reboot left there.
      for (int word = 0; word < 21; ++word)
        words[word] = gGlobalsThatLiveAcrossReboot[word];
      // The 21 words copied above, at eight bytes each.
      size = 168;
      break;
    case 0x1000008:
      // The other seven of the eight words go out as 0.
      words[0] = 15;
      size = 8 * sizeof(unsigned long);
      break;
    case 0x1000009:
      result = kOSErrNotImplemented;
      break;
    default:
      result = kOSErrBadParameter;
      break;
  }
  token->ReplyRPC(size == 0 ? nullptr : words, size, result);
}

namespace {

long RegisterThroughNameServer(unsigned long eventCode, unsigned long portId, unsigned long messageType,
                               unsigned long timeout) {
  TSystemEvent event(eventCode);
  return event.RegisterForSystemEvent(portId, messageType, timeout);
}

}  // namespace

long InitNameServer() {
  // System event handlers register through the name server from now on.
  gRegisterForSystemEvent = RegisterThroughNameServer;
  TNameServer server;
  return server.StartTask(1, 0, 0, kNameServerStack, kNameServerPriority, kNameServerName);
}

// ----- Clients -----

TUNameServer::TUNameServer() : fPort(GetPortInfo(kWellKnownNameServer)) {
  // The two shared-memory objects are used again for each request, so one client object serves one
  // call at a time. An object that cannot be set up is deleted and left null, and the calls then
  // return kOSErrNoMemory.
  fNameMem = new (std::nothrow) TUSharedMem;
  fTypeMem = new (std::nothrow) TUSharedMem;
  if (fNameMem != nullptr && fNameMem->Init() != 0) {
    delete fNameMem;
    fNameMem = nullptr;
  }
  if (fTypeMem != nullptr && fTypeMem->Init() != 0) {
    delete fTypeMem;
    fTypeMem = nullptr;
  }
}

TUNameServer::~TUNameServer() {
  delete fNameMem;
  delete fTypeMem;
}

// Lends the caller's strings to the server through shared memory and blocks until the reply. The
// strings must stay unchanged until then, which for the waiting commands can be long. The return
// value is the message result, in which Answer also puts the command's own result.
long TUNameServer::Request(unsigned long command, const char* name, const char* type, unsigned long value,
                           unsigned long spec, TNameServerReply* reply) {
  if (fNameMem == nullptr || fTypeMem == nullptr) return kOSErrNoMemory;
  // The length includes the zero, so "name" is shared as 5 bytes.
  long result = fNameMem->SetBuffer(const_cast<char*>(name), std::strlen(name) + 1, 1);
  if (result == 0) result = fTypeMem->SetBuffer(const_cast<char*>(type), std::strlen(type) + 1, 1);
  if (result != 0) return result;
  TNameRequest request = {};
  request.fCommand = command;
  request.fValue = value;
  request.fSpec = spec;
  request.fNameMemId = fNameMem->GetId();
  request.fTypeMemId = fTypeMem->GetId();
  unsigned long replySize = 0;
  return fPort.SendRPCGoo(kLocalOwnMessage, kLocalOwnReplyMemory, &replySize, &request, sizeof request, 0, 0,
                          0, reply, sizeof *reply);
}

long TUNameServer::RegisterName(const char* name, const char* type, unsigned long value, unsigned long spec) {
  TNameServerReply reply = {};
  return Request(kRegisterName, name, type, value, spec, &reply);
}

long TUNameServer::UnRegisterName(const char* name, const char* type) {
  TNameServerReply reply = {};
  return Request(kUnregisterName, name, type, 0, 0, &reply);
}

// Blocks until the name is registered, or returns at once if it is already. Either output may be
// null, and both are left untouched on an error.
long TUNameServer::WaitForRegister(const char* name, const char* type, unsigned long* value,
                                   unsigned long* spec) {
  TNameServerReply reply = {};
  long result = Request(kWaitForRegister, name, type, 0, 0, &reply);
  if (result == 0) {
    if (value != nullptr) *value = reply.fValue;
    if (spec != nullptr) *spec = reply.fSpec;
  }
  return result;
}

// Blocks until the name goes; if it is not registered to begin with, returns
// kOSErrNameNotRegistered at once.
long TUNameServer::WaitForUnregister(const char* name, const char* type) {
  TNameServerReply reply = {};
  return Request(kWaitForUnregister, name, type, 0, 0, &reply);
}

// Asks without waiting: a missing name is an error. Passing null for both outputs just tests
// whether the name is there, as ReplaceGestalt does.
long TUNameServer::Lookup(const char* name, const char* type, unsigned long* value, unsigned long* spec) {
  TNameServerReply reply = {};
  long result = Request(kLookupName, name, type, 0, 0, &reply);
  if (result == 0) {
    if (value != nullptr) *value = reply.fValue;
    if (spec != nullptr) *spec = reply.fSpec;
  }
  return result;
}

// Shared by the four resource calls. The port and the string objects come in as parameters, and
// the request has the longer arbitration layout. A claim may block until the present holder has
// answered or its time has run out.
long TUNameServer::ResourceArbitrationRequest(TUPort& port, TUSharedMem* nameMem, TUSharedMem* typeMem,
                                              const char* name, const char* type, unsigned long operation,
                                              unsigned long portId, unsigned long dataMemId) {
  if (nameMem == nullptr || typeMem == nullptr) return kOSErrNoMemory;
  long result = nameMem->SetBuffer(const_cast<char*>(name), std::strlen(name) + 1, 1);
  if (result == 0) result = typeMem->SetBuffer(const_cast<char*>(type), std::strlen(type) + 1, 1);
  if (result != 0) return result;
  TResArbitrationRequest request = {};
  request.fCommand = kResourceArbitration;
  request.fNameMemId = nameMem->GetId();
  request.fTypeMemId = typeMem->GetId();
  request.fOperation = operation;
  request.fPortId = portId;
  request.fDataMemId = dataMemId;
  TNameServerReply reply = {};
  unsigned long replySize = 0;
  result = port.SendRPCGoo(kLocalOwnMessage, kLocalOwnReplyMemory, &replySize, &request, sizeof request, 0, 0,
                           0, &reply, sizeof reply);
  // The server sends arbitration replies with a message result of 0, so a refusal shows in the
  // reply's word alone; a failed send leaves its own error.
  return result != 0 ? result : reply.fResult;
}

long TUNameServer::ResourceClaim(const char* name, const char* type, unsigned long portId,
                                 unsigned long dataMemId) {
  return ResourceArbitrationRequest(fPort, fNameMem, fTypeMem, name, type, kResourceClaim, portId, dataMemId);
}

long TUNameServer::ResourcePassiveClaim(const char* name, const char* type, unsigned long portId,
                                        unsigned long dataMemId) {
  return ResourceArbitrationRequest(fPort, fNameMem, fTypeMem, name, type, kResourcePassiveClaim, portId,
                                    dataMemId);
}

long TUNameServer::ResourceUnclaim(const char* name, const char* type) {
  // Port and data are 0 because the server does not look at them when a claim is given up.
  return ResourceArbitrationRequest(fPort, fNameMem, fTypeMem, name, type, kResourceUnclaim, 0, 0);
}

long TUNameServer::ResourcePassiveUnclaim(const char* name, const char* type) {
  return ResourceArbitrationRequest(fPort, fNameMem, fTypeMem, name, type, kResourcePassiveUnclaim, 0, 0);
}

// Starts a broadcast without waiting: the message passed in carries the server's answer, which
// comes once the last receiver is done. The data, this object and that message must stay unchanged
// until then.
long TSendSystemEvent::SendSystemEvent(TUAsyncMessage* message, void* data, unsigned long size,
                                       void* replyBuffer, unsigned long replySize) {
  if (data == kKeepBuffer) return kOSErrBadParameter;
  // Copies as much as fits: 100 bytes of data into a 40-byte buffer gives 40.
  if (replyBuffer != kKeepBuffer) std::memcpy(replyBuffer, data, size < replySize ? size : replySize);
  long result = fMessage.SetBuffer(data, size, 1);
  if (result != 0) return result;
  // The request is a member and not a local because the send may still need it after this call has
  // returned.
  fRequest = {};
  fRequest.fCommand = kSendSystemEvent;
  fRequest.fEventCode = EventCode();
  fRequest.fPortOrMsgId = fMessage.GetId();
  return fPort.SendRPCGoo(message->GetMsgId(), message->GetReplyMemId(), nullptr, &fRequest, sizeof fRequest,
                          kBroadcastType, kSendAsync, 0, nullptr, 0);
}

// Turns a code into its four letters, the highest byte first: 0x6E616D65 is shifted by 24, 16, 8
// and 0 bits and gives "name".
void ULongStrToCStr(unsigned long code, char name[5]) {
  for (int at = 0; at < 4; ++at)
    name[at] = static_cast<char>(code >> (24 - 8 * at));
  name[4] = 0;
}

long TUConfigServer::GetDefaultHWLoc(unsigned long code, unsigned long* value, unsigned long* spec) {
  return GetDefaultConfig(code, "DefHWLoc", value, spec);
}

long TUConfigServer::SetDefaultHWLoc(unsigned long code, unsigned long value, unsigned long spec) {
  return SetDefaultConfig(code, "DefHWLoc", value, spec);
}

long TUConfigServer::GetDefaultConfig(unsigned long code, const char* type, unsigned long* value,
                                      unsigned long* spec) {
  return LookupULongName(code, type, value, spec);
}

// Replaces the setting by removing the old one, as the server refuses to register a name twice.
// With a value of 0 the setting is just removed, and the result is that of the removal; otherwise
// the removal's result is dropped, since there may have been nothing to remove. Between the two
// requests other tasks find no setting.
long TUConfigServer::SetDefaultConfig(unsigned long code, const char* type, unsigned long value,
                                      unsigned long spec) {
  long result = UnRegisterULongName(code, type);
  if (value != 0) result = RegisterULongName(code, type, value, spec);
  return result;
}

long TUConfigServer::RegisterULongName(unsigned long code, const char* type, unsigned long value,
                                       unsigned long spec) {
  char name[5];
  ULongStrToCStr(code, name);
  return RegisterName(name, type, value, spec);
}

long TUConfigServer::UnRegisterULongName(unsigned long code, const char* type) {
  char name[5];
  ULongStrToCStr(code, name);
  return UnRegisterName(name, type);
}

// The code becomes a four-letter name, so it must be converted in the same way here as when it was
// registered.
long TUConfigServer::LookupULongName(unsigned long code, const char* type, unsigned long* value,
                                     unsigned long* spec) {
  char name[5];
  ULongStrToCStr(code, name);
  return Lookup(name, type, value, spec);
}

TSystemEvent::TSystemEvent(unsigned long eventCode)
    : fPort(GetPortInfo(kWellKnownNameServer)), fEventCode(eventCode) {}

// Blocks until the server replies, so the caller's request can live on its stack. The message type
// matters for broadcasts, which must come as kBroadcastType to be held back while another runs.
long TSystemEvent::Request(const TSysEventRequest& request, unsigned long type) {
  TNameServerReply reply = {};
  unsigned long replySize = 0;
  return fPort.SendRPCGoo(kLocalOwnMessage, kLocalOwnReplyMemory, &replySize,
                          const_cast<TSysEventRequest*>(&request), sizeof request, type, 0, 0, &reply,
                          sizeof reply);
}

// Must succeed before either SendSystemEvent is used, as both pass on the id of this message.
long TSendSystemEvent::Init() {
  return fMessage.Init();
}

// Returns when the broadcast is over, because the server answers after the last receiver's send
// has ended. The data must therefore stay in place just for the length of the call.
long TSendSystemEvent::SendSystemEvent(void* data, unsigned long size) {
  long result = fMessage.SetBuffer(data, size, 1);
  if (result != 0) return result;
  TSysEventRequest request = {};
  request.fCommand = kSendSystemEvent;
  request.fEventCode = EventCode();
  request.fPortOrMsgId = fMessage.GetId();
  return Request(request, kBroadcastType);
}

// The timeout and message type are kept with the port and used for each later broadcast of this
// event to it.
long TSystemEvent::RegisterForSystemEvent(unsigned long portId, unsigned long messageType,
                                          unsigned long timeout) {
  TSysEventRequest request = {};
  request.fCommand = kRegisterForSystemEvent;
  request.fEventCode = fEventCode;
  request.fPortOrMsgId = portId;
  request.fSendTimeout = timeout;
  request.fMessageType = messageType;
  return Request(request);
}

long TSystemEvent::UnRegisterForSystemEvent(unsigned long portId) {
  TSysEventRequest request = {};
  request.fCommand = kUnregisterForSystemEvent;
  request.fEventCode = fEventCode;
  request.fPortOrMsgId = portId;
  return Request(request);
}

// Writes the selector in hexadecimal without leading zeros, so 0x1000003 becomes "1000003". A
// 64-bit selector takes up to 16 digits, which with the zero fills the 17 bytes.
void GestaltSelectorName(unsigned long selector, char name[17]) {
  std::snprintf(name, 17, "%lx", selector);
}

TUGestalt::TUGestalt() : fPort(GetPortInfo(kWellKnownNameServer)) {}

// Looks first for data registered under the selector's name and copies it directly from where it
// lies; failing that, asks the server, which knows the built-in selectors. Registered data thus
// takes precedence over a built-in answer.
long TUGestalt::Gestalt(unsigned long selector, void* buffer, unsigned long* size) {
  if (GetPortInfo(kWellKnownObjectManager) == 0) return kOSErrNotImplemented;
  char name[17];
  GestaltSelectorName(selector, name);
  unsigned long value = 0;
  unsigned long registeredSize = 0;
  TUNameServer names;
  if (names.Lookup(name, "GSLT", &value, &registeredSize) == 0 && value != 0) {
    // Without a size nothing is copied.
    unsigned long wanted = size != nullptr ? *size : 0;
    long result = 0;
    // The registered data may lie in memory that faults: an access fault ends the copy and its data
    // becomes the result; other exceptions go on.
    TExceptionHandler handler;
    if (Exception* caught = handler.Run([&] {
          gGestaltCopyData(buffer, reinterpret_cast<void*>(value),
                           wanted < registeredSize ? wanted : registeredSize);
        })) {
      // PassOn hands on what is not an access fault, so that an outer handler can deal with it.
      if (!Subexception(caught->name, exAbort)) handler.PassOn();
      result = static_cast<long>(reinterpret_cast<intptr_t>(caught->data));
    }
    // Reports the registered size, not the amount copied: room for 8 bytes and 20 registered gives
    // 8 bytes in the buffer and 20 here. A caller can tell from this that its buffer was too
    // small.
    if (size != nullptr) *size = registeredSize;
    return result;
  }
  TGestaltRequest request = {{kGestaltRequest}, selector};
  unsigned long replySize = 0;
  return fPort.SendRPCGoo(kLocalOwnMessage, kLocalOwnReplyMemory, &replySize, &request, sizeof request, 0, 0,
                          0, buffer, size != nullptr ? *size : 0);
}

long TUGestalt::Gestalt(unsigned long selector, void* buffer, unsigned long size) {
  // The size written back goes into this call's own parameter, so the caller does not learn the
  // registered size.
  return Gestalt(selector, buffer, &size);
}

// Registers the address and not a copy, so the data must stay in place for as long as the selector
// is registered. Selectors in the system range are refused here.
long TUGestalt::RegisterGestalt(unsigned long selector, void* data, unsigned long size) {
  char name[17];
  GestaltSelectorName(selector, name);
  TUNameServer names;
  if (selector >= kGestaltSystemFirst && selector <= kGestaltSystemLast) return kOSErrNameAlreadyRegistered;
  return names.RegisterName(name, "GSLT", reinterpret_cast<unsigned long>(data), size);
}

long TUGestalt::ReplaceGestalt(unsigned long selector, void* data, unsigned long size) {
  char name[17];
  GestaltSelectorName(selector, name);
  TUNameServer names;
  // The old registration must go first, because the server refuses a duplicate. A system selector
  // gets past this point only if something is already registered for it.
  if (names.Lookup(name, "GSLT", nullptr, nullptr) == 0) {
    names.UnRegisterName(name, "GSLT");
  } else if (selector >= kGestaltSystemFirst && selector <= kGestaltSystemLast) {
    return kOSErrBadParameter;
  }
  return names.RegisterName(name, "GSLT", reinterpret_cast<unsigned long>(data), size);
}
