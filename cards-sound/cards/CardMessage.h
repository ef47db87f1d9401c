// The card message: the one record in which the card server, its processor, the script side, card
// handler tasks and the socket power manager talk to each other. A request and its reply use the same
// record: the receiver rewrites it in place as its reply. The asynchronous variants carry their own
// kernel message; the server keeps a fixed pool of them and makes more on the heap when it runs out.
#pragma once

#include <cstddef>

#include "kernel/Events.h"
#include "kernel/NameServer.h"
#include "kernel/UserPorts.h"

class TTime;

constexpr unsigned long kCardEventId = AEventCode("cdsv");

// Message codes; the words each one uses are told where it is handled.
enum : unsigned long {
  kCardMsgDone = 2,               // reply: result word = result
  kCardMsgFailed = 3,             // reply, or a notice to the script side: result word = error
  kCardMsgRegisterClient = 50,    // result = client port, words 5 and 6 = its window's base and size
  kCardMsgCardRemoved = 51,       // the card was removed
  kCardMsgCardReleased = 52,      // the card has been let go: forget it
  kCardMsgTaskBlocked = 53,       // a task is blocked on the missing card
  kCardMsgCardReinserted = 54,    // the same card is back: result = its common memory base
  kCardMsgResumeCard = 55,        // resume the reinserted card
  kCardMsgNothing = 56,           // nothing to do
  kCardMsgFormatCIS = 60,         // write the card's CIS when it has none
  kCardMsgVccOn = 80,             // a socket's Vcc was switched on: restart the idler
  kCardMsgScriptPort = 100,       // the script side's event port: result = port id
  kCardMsgCheckStatus = 104,      // check the card's status
  kCardMsgStatus = 105,           // card status bits in the result word
  kCardMsgGetDeviceTypes = 110,   // the card's device types
  kCardMsgRelease = 111,          // release the card's services; word 4 = the requester's callback
  kCardMsgNothing2 = 201,         // nothing to do
  kCardMsgPollPins = 202,         // read the card-detect pins
  kCardMsgWaitReady = 203,        // wait until the card is ready
  kCardMsgNothing3 = 206,         // nothing to do
  kCardMsgProcFormatCIS = 250,    // processor: write the CIS and parse it again
  kCardMsgProcCheckStatus = 251,  // processor: check the status and report it with 105
  kCardMsgProcRecognize = 252,    // processor: recognise the card
  kCardMsgProcResume = 253,       // processor: resume socket access and the handler's services
  kCardMsgProcForget = 254,       // processor: deactivate the handler and forget the card
  kCardMsgProcDeactivate = 255,   // processor: deactivate the handler and keep the card
};

constexpr size_t kCardMessageDataSize = 256;
constexpr int kCardMessageArgumentCount = 6;

class TCardMessage : public TAEvent {
 public:
  TCardMessage();

  // Zeroes code, result, socket, the six words and the data; the flag bytes become 0 and 1. The spare
  // words keep their values.
  void Clear();
  // Clears the record, then sets the code, the socket and the result word to the argument.
  void MessageStuff(unsigned long code, unsigned long socket, unsigned long argument);

  unsigned long fCode;
  unsigned long fResult;  // the argument of a request, the result of a reply
  unsigned long fSocket;
  unsigned long fArguments[kCardMessageArgumentCount];  // words 1 to 6
  unsigned char fUnformatted;                           // a new-card notice: the card has no valid CIS
  unsigned char fSecondFlag;                            // 1 from construction and Clear
  unsigned long fSpare[2];
  unsigned char fData[kCardMessageDataSize];
};
static_assert(sizeof(TCardMessage) == 368);

// The argument word `n` (1 to 6).
inline unsigned long& CardMessageWord(TCardMessage& message, int n) {
  return message.fArguments[n - 1];
}

// Status bits of a pooled record.
constexpr unsigned long kCardAsyncMsgInUse = 0x80000000;
constexpr unsigned long kCardAsyncMsgPooled = 0x40000000;

// A card message with its own asynchronous kernel message.
class TCardAsyncMsg : public TCardMessage {
 public:
  TCardAsyncMsg() = default;

  // Makes the asynchronous message with reply memory.
  long Init();
  // Clears the in-use bit and the record.
  void Free();
  // Sends the record to `port` as an asynchronous call whose reply, collected by `replyPort`, lands in
  // the record itself. A `when` time delays delivery.
  long SendRPC(unsigned long port, unsigned long replyPort, unsigned long timeout, const TTime* when);
  // Sends the record one way, with no collector.
  long Send(unsigned long port, unsigned long timeout, const TTime* when);

  unsigned long fStatus = 0;
  TUAsyncMessage fMessage;
};

// A new-card notice: broadcast to the system event 'card' receivers, with the record itself as the
// reply buffer. Its event id becomes 'sysm' and its code field holds 'card'.
class TNewCardAsyncMsg : public TCardMessage {
 public:
  TNewCardAsyncMsg() : fSender(kSysEvent_NewCard) {}

  long Init();
  long SendSystemEvent();

  TUAsyncMessage fMessage;
  TSendSystemEvent fSender;
};
