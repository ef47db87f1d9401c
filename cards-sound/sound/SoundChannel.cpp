// The base behaviour of the server's channels: the node queue, its reuse list, start, pause, stop,
// cancel and the replies that end nodes.
#include "cards-sound/sound/SoundChannel.h"

#include <new>

#include "base/BaseErrors.h"
#include "base/Memory.h"
#include "cards-sound/sound/SampleConversion.h"
#include "cards-sound/sound/SoundErrors.h"

// Keeps each channel's sounds in a linked queue whose head is the playing node, and answers a
// node's token when that node ends. Schedule appends; Cancel, Stop and FinishHead unlink a node,
// release its filter slot through CleanupNode and pass it to FreeNode, which replies and recycles
// it. SetupNode, supplied by the subclass, prepares a new head or receives null when none is left.
// A node must be unlinked before FreeNode runs, because FreeNode reads fQueue to decide whether
// the channel has gone idle.
long gMaxFilterNodes = 0;
long gNumFilterNodes = 0;

namespace {

constexpr unsigned long kFilteringCPUType = 3;
constexpr long kFilterNodeSlots = 6;

long ReplyThroughKernel(TUMsgToken* token, const void* reply, unsigned long size) {
  return token->ReplyRPC(const_cast<void*>(reply), size, 0);
}

}  // namespace

long FilterNodeSlotsFor(unsigned long cpuType) {
  return cpuType == kFilteringCPUType ? kFilterNodeSlots : 0;
}

TSoundChannel::TSoundChannel(unsigned long id) : fId(id), fReply(ReplyThroughKernel) {}

// By now the subclass part is gone, so its overrides cannot run and SetupNode is not called.
// FreeNode may put nodes on the reuse list, so that list has to be emptied second.
TSoundChannel::~TSoundChannel() {
  while (fQueue != nullptr) {
    ChannelNode* node = fQueue;
    fQueue = node->next;
    TSoundChannel::CleanupNode(node);
    TSoundChannel::FreeNode(node, kSoundErrChannelClosed, 1);
  }
  while (fReuse != nullptr) {
    ChannelNode* node = fReuse;
    fReuse = node->next;
    // Nodes are built by placement new in NewPtr memory, so they are destroyed by hand and given
    // to DisposPtr, not to delete.
    node->~ChannelNode();
    DisposPtr(reinterpret_cast<Ptr>(node));
  }
}

bool TSoundChannel::IsRunning() const {
  return (fFlags & kStarted) && !(fFlags & kPaused) && fQueue != nullptr;
}

void TSoundChannel::Reply(TUMsgToken* token, const void* reply, unsigned long size) {
  if (fReply != nullptr) fReply(token, reply, size);
}

ChannelNode* TSoundChannel::MakeNode() {
  // A reused node still holds its old contents; Schedule overwrites the whole node before filling
  // it in.
  if (fReuse != nullptr) {
    ChannelNode* node = fReuse;
    fReuse = node->next;
    return node;
  }
  void* memory = NewPtr(sizeof(ChannelNode));
  return memory != nullptr ? new (memory) ChannelNode{} : nullptr;
}

void TSoundChannel::RecycleNode(ChannelNode* node) {
  long kept = 0;
  for (ChannelNode* n = fReuse; n != nullptr; n = n->next)
    ++kept;
  if (kept < kReusableNodes) {
    node->next = fReuse;
    fReuse = node;
    return;
  }
  node->~ChannelNode();
  DisposPtr(reinterpret_cast<Ptr>(node));
}

long TSoundChannel::Schedule(TUSoundNodeRequest* request, TUMsgToken* token) {
  if (!IsSoundEncoding(request->block.encoding)) return kSoundErrNotSupported;
  // A rate below 1 Hz has no ratio to the hardware's: nothing could be produced from it. Samples
  // other than 8 or 16 bits would be stepped through by a size no converter knows.
  if ((static_cast<uint32_t>(request->block.rate) >> 16) == 0) return kSoundErrNotSupported;
  long bits = request->block.bitsPerSample;
  if (request->block.codec == nullptr && bits != 8 && bits != 16) return kSoundErrNotSupported;
  ChannelNode* node = MakeNode();
  if (node == nullptr) return kMemErrNoMemory;
  *node = ChannelNode{};
  node->reference = request->reference;
  node->block = request->block;
  node->channelVolume = request->volume;
  if (token != nullptr) {
    node->token = *token;
    node->hasToken = true;
  }
  // A node that arrives on an empty queue is set up at once, even if the channel has not started.
  // Later nodes wait until they become the head.
  if (fQueue == nullptr) {
    fQueue = node;
    SetupNode(node);
  } else {
    ChannelNode* last = fQueue;
    while (last->next != nullptr)
      last = last->next;
    last->next = node;
  }
  return 0;
}

long TSoundChannel::Cancel(TUSoundNodeRequest* request) {
  ChannelNode* previous = nullptr;
  ChannelNode* node = fQueue;
  while (node != nullptr && node->reference != request->reference) {
    previous = node;
    node = node->next;
  }
  if (node == nullptr) return kSoundErrNoData;
  // The slot is given back before the next head is set up, so gNumFilterNodes no longer counts
  // this node when SetupNode runs.
  CleanupNode(node);
  if (previous == nullptr) {
    fQueue = node->next;
    SetupNode(fQueue);
  } else {
    previous->next = node->next;
  }
  FreeNode(node, kSoundErrCancelled, 1);
  return 0;
}

long TSoundChannel::Start(TUMsgToken* token) {
  if (fQueue == nullptr) return kSoundErrNoData;
  // Only the change to started stores the token and asks for a resampler reset. A Start on a
  // paused channel just lifts the pause.
  if (!(fFlags & kStarted)) {
    fFlags |= kStarted;
    if (token != nullptr) {
      fStartToken = *token;
      fHasStartToken = true;
    }
    fResetResampler = true;
  }
  fFlags &= ~kPaused;
  return 0;
}

long TSoundChannel::Pause(TUSoundNodeReply* reply) {
  if (reply != nullptr) {
    reply->reference = fQueue != nullptr ? fQueue->reference : 0;
    reply->state = kSoundReplyPaused;
    reply->played = fQueue != nullptr ? fQueue->played : 0;
  }
  if (fQueue == nullptr) return 0;
  long wasPaused = (fFlags & kPaused) ? 1 : 0;
  // Pause is a toggle: the first call sets the bit and returns 0, a second clears it and returns
  // 1.
  fFlags ^= kPaused;
  return wasPaused;
}

long TSoundChannel::Stop(TUSoundNodeReply* reply, long result) {
  if (reply != nullptr) {
    reply->reference = fQueue != nullptr ? fQueue->reference : 0;
    reply->state = kSoundReplyStopped;
    reply->played = fQueue != nullptr ? fQueue->played : 0;
  }
  while (fQueue != nullptr) {
    ChannelNode* node = fQueue;
    fQueue = node->next;
    CleanupNode(node);
    FreeNode(node, result, 1);
  }
  // Called once after the loop, so waiting nodes are never set up just to be dropped.
  SetupNode(nullptr);
  // FreeNode leaves these bits alone while kHeldByCompressor is set, so Stop clears them itself.
  fFlags &= ~(kStarted | kPaused);
  return 0;
}

void TSoundChannel::FreeNode(ChannelNode* node, long result, int flag) {
  TUSoundNodeReply reply;
  reply.channel = fId;
  reply.result = result;
  reply.value = 0;
  reply.reference = node->reference;
  reply.state = flag;
  reply.played = node->played;
  if (node->hasToken) Reply(&node->token, &reply, sizeof reply);
  // The node may be disposed of here, so its reference, played count and token are used
  // beforehand.
  RecycleNode(node);
  if (fQueue == nullptr && !(fFlags & kHeldByCompressor)) {
    fFlags &= ~(kStarted | kPaused | kHeldByCompressor);
    if (fHasStartToken) {
      // Cleared before replying so that the start token is answered once. It receives the first
      // five words of the last node's reply, and so that node's result.
      fHasStartToken = false;
      Reply(&fStartToken, &reply, kSoundPlainReplySize);
    }
  }
}

void TSoundChannel::CleanupNode(ChannelNode* node) {
  if (node->flags & kNodeHoldsFilterSlot) {
    // Clearing the flag along with the count keeps a second cleanup of the same node from
    // decrementing twice.
    node->flags &= ~kNodeHoldsFilterSlot;
    --gNumFilterNodes;
  }
}

// Needs a non-empty queue. The next head is set up before the finished node's client is answered.
void TSoundChannel::FinishHead(long result, int flag) {
  ChannelNode* node = fQueue;
  CleanupNode(node);
  fQueue = node->next;
  SetupNode(fQueue);
  FreeNode(node, result, flag);
}
