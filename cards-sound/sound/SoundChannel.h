// The sound server's channels: a queue of scheduled sound nodes with start, pause and stop state, and
// the request and reply events that carry them. Everything here runs on the sound server's task, one
// request or buffer at a time, so nodes, queues and the count of filtered-resampler slots take no
// locks. A node's client is answered exactly once, when the node ends (`FreeNode`).
#pragma once

#include <cstdint>

#include "cards-sound/sound/SoundCodec.h"
#include "kernel/Events.h"
#include "kernel/UserPorts.h"

constexpr unsigned long kSoundEventId = AEventCode("usnd");

// Request and reply events, all machine words (class 'velt', id 'usnd'):
//
//   word 0, 1  event class, event id
//   word 2     channel id
//   word 3     request: selector           reply: result (0 or a negative error)
//   word 4     request: value              reply: value
//   word 5     schedule request: the SoundBlock (13 words), then the channel volume
//              node reply: the node's reference
//   word 6     node reply: 1 after a stop, 2 after a pause, the completion flag
//   word 7     node reply: the node's played count
//
// Plain requests and replies are words 0-4; node, pause and stop replies words 0-7.
struct TUSoundNodeRequest : TAEvent {
  TUSoundNodeRequest() { fEventID = kSoundEventId; }
  unsigned long channel = 0;
  unsigned long selector = 0;
  unsigned long reference = 0;  // the node's reference
  SoundBlock block = {};
  long volume = 0;  // the client channel's volume
};

struct TUSoundNodeReply : TAEvent {
  TUSoundNodeReply() { fEventID = kSoundEventId; }
  unsigned long channel = 0;
  long result = 0;
  long value = 0;
  unsigned long reference = 0;
  long state = 0;
  long played = 0;
};

// The size of a plain reply: words 0-4.
constexpr unsigned long kSoundPlainReplySize = 5 * sizeof(unsigned long);
constexpr long kSoundReplyStopped = 1;
constexpr long kSoundReplyPaused = 2;

// One scheduled sound on the server side.
struct ChannelNode {
  ChannelNode* next;
  unsigned long flags;  // kNodeHoldsFilterSlot
  unsigned long reference;
  long played;  // samples (DMA channels) or coded bytes (codec channels)
  SoundBlock block;
  TUMsgToken token;  // of the schedule request, answered when the node ends
  long channelVolume;
  void* codecState;
  bool hasToken;
};
constexpr unsigned long kNodeHoldsFilterSlot = 1;

// The filtered-resampler slots: how many may be in use at once (set when sound starts), and in use.
extern long gMaxFilterNodes;
extern long gNumFilterNodes;
// The slots allowed on the processor type that the booted system reports, and on any other.
long FilterNodeSlotsFor(unsigned long cpuType);

// How a channel answers a client's token; the kernel's `ReplyRPC` unless replaced.
using SoundReplyProc = long (*)(TUMsgToken* token, const void* reply, unsigned long size);

class TSoundChannel {
 public:
  // Flag bits.
  static constexpr unsigned long kOutput = 1;
  static constexpr unsigned long kInput = 2;
  static constexpr unsigned long kStarted = 4;
  static constexpr unsigned long kPaused = 8;
  static constexpr unsigned long kCompressor = 16;
  static constexpr unsigned long kDecompressor = 32;
  static constexpr unsigned long kHeldByCompressor = 64;  // busy even with no nodes
  static constexpr unsigned long kHostKeepsVolume = 128;
  // Finished nodes kept for reuse.
  static constexpr long kReusableNodes = 2;

  explicit TSoundChannel(unsigned long id);
  // Completes every node with kSoundErrChannelClosed and frees the reuse list.
  virtual ~TSoundChannel();
  TSoundChannel(const TSoundChannel&) = delete;
  TSoundChannel& operator=(const TSoundChannel&) = delete;

  virtual long Schedule(TUSoundNodeRequest* request, TUMsgToken* token);
  virtual long Cancel(TUSoundNodeRequest* request);
  virtual long Start(TUMsgToken* token);
  virtual long Pause(TUSoundNodeReply* reply);
  virtual long Stop(TUSoundNodeReply* reply, long result);
  virtual void FreeNode(ChannelNode* node, long result, int flag);
  virtual void SetupNode(ChannelNode* node) = 0;
  virtual void CleanupNode(ChannelNode* node);

  unsigned long Id() const { return fId; }
  unsigned long Flags() const { return fFlags; }
  void SetFlags(unsigned long bits) { fFlags |= bits; }
  void ClearFlags(unsigned long bits) { fFlags &= ~bits; }
  long Device() const { return fDevice; }
  void SetDevice(long device) { fDevice = device; }
  ChannelNode* Head() const { return fQueue; }
  TSoundChannel* Next() const { return fNext; }
  void SetNext(TSoundChannel* next) { fNext = next; }
  void SetReplyProc(SoundReplyProc proc) { fReply = proc; }
  // Started, not paused, and holding a node.
  bool IsRunning() const;

 protected:
  // Takes the head off the queue, makes the next node the head and ends the old one with result.
  void FinishHead(long result, int flag);
  void Reply(TUMsgToken* token, const void* reply, unsigned long size);

  unsigned long fId;
  TSoundChannel* fNext = nullptr;
  ChannelNode* fQueue = nullptr;  // the head is the playing node
  ChannelNode* fReuse = nullptr;
  unsigned long fFlags = 0;
  bool fHasStartToken = false;
  TUMsgToken fStartToken;
  long fDevice = 0;
  bool fResetResampler = false;
  SoundReplyProc fReply;

 private:
  ChannelNode* MakeNode();
  void RecycleNode(ChannelNode* node);
};
