// Ports, message tokens and asynchronous messages as tasks use them. A send attaches the caller's
// buffer to a message and hands it to the kernel; a receive fetches the contents or keeps a token for
// copying and replying later. Nothing here throws; each call answers 0 or a kernel error.
#pragma once

#include "kernel/UserObjects.h"

class TTime;
class TUAsyncMessage;

// What a receiver keeps of a received message so that it can copy the contents later and reply.
class TUMsgToken {
 public:
  TUMsgToken() = default;

  // Copies the contents of a message received token-only from an offset. The message is completed
  // at once when the copy failed (a cut copy counts as success), or when `complete` is set and the
  // sender wants no reply; otherwise it stays open for `ReplyRPC`. Answers the copy's result.
  long CashMessageToken(unsigned long* size, void* buffer, unsigned long bufferSize, unsigned long offset = 0,
                        unsigned char complete = 1);
  // Copies the reply into the sender's reply memory (unless `buffer` is all ones or `size` 0), then
  // completes the message with `result`. Answers the copy's error, else the completion's result.
  long ReplyRPC(void* buffer, unsigned long size, long result);
  // The user reference constant of the collected asynchronous message, else of the delivered one.
  long GetUserRefCon(unsigned long* refCon);

  unsigned long GetMsgId() const { return fMsgId; }
  unsigned long GetReplyId() const { return fReplyId; }
  unsigned long GetSignature() const { return fSignature; }
  unsigned long GetCollectedId() const { return fCollectedId; }

  unsigned long fMsgId = 0;
  unsigned long fReplyId = 0;  // 0 when the sender expects no reply
  unsigned long fSignature = 0;
  unsigned long fCollectedId = 0;  // the asynchronous message whose completion was collected
};

// A message sent without blocking and completed later: the message and, when a reply is wanted, its
// reply memory. The reply memory goes before the message when it is destroyed.
class TUAsyncMessage {
 public:
  TUAsyncMessage() = default;
  // Both wrap the same objects without owning them.
  TUAsyncMessage(const TUAsyncMessage& other);
  TUAsyncMessage(unsigned long msgId, unsigned long replyId);
  TUAsyncMessage& operator=(const TUAsyncMessage& other);
  // Takes over a token: its collected message when it has one, else its message and reply memory.
  TUAsyncMessage& operator=(const TUMsgToken& token);

  long Init(unsigned char wantReply);
  long SetCollectorPort(unsigned long portId);
  // 1 while pending, else the completion's result; the four words are the kernel's for the message.
  long GetResult(unsigned long* msgId = nullptr, unsigned long* replyId = nullptr,
                 unsigned long* type = nullptr, unsigned long* signature = nullptr);
  long BlockTillDone(unsigned long* msgId = nullptr, unsigned long* replyId = nullptr,
                     unsigned long* type = nullptr, unsigned long* signature = nullptr);
  long Abort();
  long Abort(TUMsgToken* token, unsigned long* type);

  unsigned long GetMsgId() const { return fMsg.GetId(); }
  unsigned long GetReplyMemId() const { return fReplyMem.GetId(); }

  TUSharedMemMsg fMsg;
  TUSharedMem fReplyMem;
};

class TUPort : public TUObject {
 public:
  TUPort() = default;
  explicit TUPort(unsigned long id) : TUObject(id) {}

  long Init();

  // Sends message `msgId` (with reply memory `replyId`, 0 for none). A buffer of all ones keeps the
  // message's buffer; any other (null too) is attached read-only. `urgent` adds flag 2, a timeout
  // flag 16, a delay time flag 8. Both sends refuse an asynchronous send from the task's own message
  // (local id 1), which its synchronous calls need, with -10017.
  long SendGoo(unsigned long msgId, unsigned long replyId, void* buffer, unsigned long size,
               unsigned long type, unsigned long flags = 0, unsigned char urgent = 0,
               unsigned long timeout = 0, const TTime* delayUntil = nullptr);
  // A send with reply memory; the reply buffer is attached writable unless it is all ones. A
  // synchronous send that succeeded reads the reply's size into `replySize` and answers that read.
  long SendRPCGoo(unsigned long msgId, unsigned long replyId, unsigned long* replySize, void* buffer,
                  unsigned long size, unsigned long type, unsigned long flags, unsigned char urgent,
                  void* replyBuffer, unsigned long replyBufferSize, unsigned long timeout = 0,
                  const TTime* delayUntil = nullptr);
  // Receives one message whose type matches `filter` into `buffer`. With a token the message stays
  // open when the receive was token-only or the sender wants a reply.
  long Receive(unsigned long* size, void* buffer, unsigned long bufferSize, TUMsgToken* token = nullptr,
               unsigned long* type = nullptr, unsigned long timeout = 0, unsigned long filter = kMsgFilterAny,
               unsigned char noWait = 0, unsigned char tokenOnly = 0);
  // Starts an asynchronous receive into `message`; without one, asks whether a match waits (0) or
  // not (-10020).
  long Receive(TUAsyncMessage* message, unsigned long timeout = 0, unsigned long filter = kMsgFilterAny,
               unsigned char noWait = 0);
  long ResetMsgFilter(TUAsyncMessage* message, unsigned long filter);
  // Aborts waiting senders (sendersCode not 0) and pending receives (receiversCode not 0); each ends
  // with -10039 when its code has bit 0 set, else -10021.
  long Reset(unsigned long sendersCode, unsigned long receiversCode);
};

// The null port (well-known object 1): nothing receives from it, so a send to it ends by its timeout.
extern TUPort gUNullPort;

// Makes the handles of the well-known objects: `gUObjectMgrMonitor` and `gUNullPort`.
void UserInit();
