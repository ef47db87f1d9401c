// The client sound channel.
#include "cards-sound/sound/UserSoundChannel.h"

#include <cstdio>
#include <cstdlib>
#include <new>

#include "base/BaseErrors.h"
#include "cards-sound/sound/SoundErrors.h"
#include "cards-sound/sound/SoundServer.h"
#include "kernel/GenericCalls.h"
#include "kernel/host/KernelErrors.h"

namespace user_sound_channel {
namespace {

constexpr unsigned long kAsyncSend = 1;

bool TraceSound() {
  // The environment is read on the first call only; a later change to the variable has no effect
  // in this process.
  static const bool on = std::getenv("VELTOR_TRACE_SOUND") != nullptr;
  return on;
}

}  // namespace
}  // namespace user_sound_channel

TUSoundChannel::TUSoundChannel() {
  // Decided once, here: a channel built before the server has a port keeps the flag clear for its
  // whole life.
  if (gSndPort != 0 && HostKeepsVolume()) fFlags |= kHostKeepsVolume;
}

TUSoundChannel::~TUSoundChannel() {
  // Close comes first because its AbortBusy puts finished nodes on the reuse list, which the loop
  // then empties.
  Close();
  while (fReuse != nullptr) {
    SoundNode* node = fReuse;
    fReuse = node->next;
    delete node;
  }
}

// Sends one plain request and waits for the answer. The return value tells only whether the
// exchange worked; the server's own verdict is in the reply, so callers that need both go through
// ResultOf.
long TUSoundChannel::SendImmediate(unsigned long selector, unsigned long channel, long value,
                                   TUSoundNodeReply* reply, unsigned long replySize) {
  if (gSndPort == 0) return kOSErrBadObjectId;
  TUSoundRequest request;
  request.channel = channel;
  request.selector = selector;
  request.value = value;
  unsigned long size = 0;
  TUPort port(gSndPort);
  long sent = port.SendRPCGoo(kLocalOwnMessage, kLocalOwnReplyMemory, &size, &request, sizeof request, 0, 0,
                              0, reply, replySize);
  port.DetachId();
  return sent;
}

namespace user_sound_channel {
namespace {
// A failed send wins, since the reply then holds nothing from the server.
long ResultOf(long sent, const TUSoundNodeReply& reply) {
  return sent != 0 ? sent : reply.result;
}
}  // namespace
}  // namespace user_sound_channel

long TUSoundChannel::Open(int input, int device) {
  using user_sound_channel::ResultOf;
  // A failed Init leaves the flag false, so the next Open tries again; a successful one is not
  // repeated.
  if (!fHandlerReady) fHandlerReady = Init(kSoundEventId, kSystemEventClass) == 0;
  if (gSndPort == 0) return kSoundErrGeneral;
  fFlags |= input ? kInput : kOutput;
  TUSoundNodeReply reply;
  long result = ResultOf(
      SendImmediate(input ? kSoundOpenInput : kSoundOpenOutput, 0, device, &reply, kSoundPlainReplySize),
      reply);
  if (result != 0) return result;
  fDMAId = static_cast<unsigned long>(reply.value);
  fDevice = device;
  // The second channel is opened on top of the first: the id just received travels as the
  // request's value.
  result = ResultOf(SendImmediate(input ? kSoundOpenCompressor : kSoundOpenDecompressor, 0,
                                  static_cast<long>(fDMAId), &reply, kSoundPlainReplySize),
                    reply);
  if (result != 0) {
    // fCodecId is still 0 here, so Close releases just the hardware channel.
    Close();
    return result;
  }
  fCodecId = static_cast<unsigned long>(reply.value);
  return 0;
}

// Closes the codec channel before the hardware channel it was opened on, and tries the second even
// when the first send fails. The ids are cleared only after both sends succeed, so a failed Close
// can be repeated. Closing a channel that is not open answers 0.
long TUSoundChannel::Close() {
  TUSoundNodeReply reply;
  long failure = 0;
  if (fCodecId != 0) {
    if (long sent = SendImmediate(kSoundClose, fCodecId, 0, &reply, kSoundPlainReplySize)) failure = sent;
  }
  if (fDMAId != 0) {
    if (long sent = SendImmediate(kSoundClose, fDMAId, 0, &reply, kSoundPlainReplySize)) failure = sent;
  }
  if (failure != 0) return failure;
  bool wasOpen = fCodecId != 0 || fDMAId != 0;
  fCodecId = 0;
  fDMAId = 0;
  AbortBusy();
  return wasOpen ? reply.result : 0;
}

void TUSoundChannel::AbortBusy() {
  while (fBusy != nullptr) {
    SoundNode* node = fBusy;
    // The node leaves the list before its callback runs, and the loop rereads fBusy each turn, so
    // a block scheduled from inside a callback is aborted too.
    fBusy = node->next;
    node->message.Abort();
    if (node->callback != nullptr) node->callback->Complete(&node->block, 1, kSoundErrCancelled);
    // Freed only now, because the callback was handed a pointer to the block inside the node.
    FreeNode(node);
  }
  fFlags &= ~(kStarted | kPaused);
}

SoundNode* TUSoundChannel::FindRefCon(unsigned long refCon) {
  for (SoundNode* node = fBusy; node != nullptr; node = node->next)
    if (node->block.refCon == refCon) return node;
  return nullptr;
}

SoundNode* TUSoundChannel::FindNode(unsigned long id) {
  for (SoundNode* node = fBusy; node != nullptr; node = node->next)
    if (node->id == id) return node;
  return nullptr;
}

long TUSoundChannel::MakeNode(SoundNode** made) {
  // A reused node keeps its initialized message, collector port and reference to this channel, so
  // none of that setup is repeated.
  if (fReuse != nullptr) {
    *made = fReuse;
    fReuse = fReuse->next;
    (*made)->next = nullptr;
    return 0;
  }
  auto* node = new (std::nothrow) SoundNode;
  if (node == nullptr) return kMemErrNoMemory;
  if (long result = node->message.Init(true)) {
    delete node;
    return result;
  }
  TAEventWorld* world = GetEventWorld();
  // With an event world, the reply is collected at that world's port; without one, no collector is
  // set.
  if (world != nullptr) {
    if (long result = node->message.SetCollectorPort(world->GetMyPort()->GetId())) {
      delete node;
      return result;
    }
  }
  node->message.fMsg.SetUserRefCon(reinterpret_cast<unsigned long>(this));
  *made = node;
  return 0;
}

void TUSoundChannel::FreeNode(SoundNode* node) {
  long kept = 0;
  for (SoundNode* n = fReuse; n != nullptr; n = n->next)
    ++kept;
  // At most two nodes are kept for reuse: with two already on the list, a third is deleted.
  if (kept >= 2) {
    delete node;
    return;
  }
  node->next = fReuse;
  node->callback = nullptr;
  fReuse = node;
}

unsigned long TUSoundChannel::UniqueId() {
  unsigned long id = fLastId;
  do {
    // Wraps from the largest value to 1, so 0 is never handed out; ids still on the busy list are
    // skipped.
    id = id == ~0UL ? 1 : id + 1;
  } while (FindNode(id) != nullptr);
  fLastId = id;
  return id;
}

void TUSoundChannel::Unlink(SoundNode* node) {
  // Walking the links rather than the nodes lets the head be removed like any other. A node that
  // is not on the list leaves the list unchanged.
  SoundNode** link = &fBusy;
  while (*link != nullptr && *link != node)
    link = &(*link)->next;
  if (*link == node) *link = node->next;
  node->next = nullptr;
}

// Queues one block without waiting for it to play; the callback hears of the end through
// AECompletionProc or AbortBusy. When this returns an error, the callback is not called. With no
// server the answer is 0 and nothing is queued.
long TUSoundChannel::Schedule(SoundBlock* block, TUSoundCallback* callback) {
  if (gSndPort == 0) return 0;
  if (fVolume == kSoundVolumeSilent && (fFlags & kHostKeepsVolume) && (fBusy != nullptr || fGlobal)) {
    TUSoundNodeReply reply;
    fVolume = SendImmediate(kSoundGetOutputVolume, 0, 0, &reply, kSoundPlainReplySize) == 0
                  ? reply.value
                  : kSoundVolumeSilent;
  }
  // A block with a codec goes to the codec channel, a plain one straight to the hardware channel.
  unsigned long target = block->codec != nullptr ? fCodecId : fDMAId;
  if (!IsSoundEncoding(block->encoding)) return kSoundErrNotSupported;
  if (target == 0) return kSoundErrChannelClosed;
  SoundNode* node = nullptr;
  if (long result = MakeNode(&node)) return result;
  node->id = UniqueId();
  node->callback = callback;
  // This copy stays as the caller gave it, for callbacks and position reports; the trimmed copy
  // goes into the request.
  node->block = *block;
  node->request = TUSoundNodeRequest();
  node->request.channel = target;
  node->request.selector = kSoundSchedule;
  node->request.reference = node->id;
  SoundBlock& sent = node->request.block;
  sent = *block;
  // An out-of-range start becomes 0, and a missing or too long play count becomes the rest of the
  // block. With count 1000, start 200 and playCount 900, 1100 exceeds 1000, so 800 samples are
  // played.
  if (sent.start < 0 || sent.start >= sent.count) sent.start = 0;
  if (sent.playCount < 1 || sent.start + sent.playCount > sent.count)
    sent.playCount = sent.count - sent.start;
  // Multiplying before dividing keeps samples narrower than a byte right: start 200 at 4 bits
  // moves 100 bytes. The start field itself stays, since ReportNode adds it back.
  sent.data = static_cast<char*>(sent.data) + sent.start * sent.bitsPerSample / 8;
  node->request.volume = fVolume;
  TUPort port(gSndPort);
  // The send is asynchronous and both request and reply live in the node, so the node must outlast
  // the exchange.
  long result = port.SendRPCGoo(node->message.GetMsgId(), node->message.GetReplyMemId(), nullptr,
                                &node->request, sizeof node->request, 0, user_sound_channel::kAsyncSend, 0,
                                &node->reply, sizeof node->reply);
  port.DetachId();
  if (result != 0) {
    FreeNode(node);
    if (fBusy == nullptr) fFlags &= ~(kStarted | kPaused);
    return result;
  }
  // Newest first, so FindRefCon finds the latest block when several share a refCon.
  node->next = fBusy;
  fBusy = node;
  return 0;
}

long TUSoundChannel::Cancel(unsigned long refCon) {
  if (fDMAId == 0) return kSoundErrChannelClosed;
  // The server knows blocks by node id, so the caller's refCon is translated first. The node stays
  // on the busy list until its completion or an abort removes it.
  SoundNode* node = FindRefCon(refCon);
  if (node == nullptr) return kSoundErrNoData;
  TUSoundNodeReply reply;
  return user_sound_channel::ResultOf(
      SendImmediate(kSoundCancel, fDMAId, static_cast<long>(node->id), &reply, kSoundPlainReplySize), reply);
}

long TUSoundChannel::Start(int async) {
  if (gSndPort == 0) return 0;
  if (fCodecId == 0) return kSoundErrChannelClosed;
  TUSoundNodeReply reply;
  long result = user_sound_channel::ResultOf(
      SendImmediate(async ? kSoundStart : kSoundStartSync, fCodecId, 0, &reply, kSoundPlainReplySize), reply);
  if (result == 0) {
    fFlags &= ~kPaused;
    // Only an asynchronous start sets kStarted, which Stop requires before it sends anything.
    if (async) fFlags |= kStarted;
  } else if (user_sound_channel::TraceSound()) {
    std::fprintf(stderr, "sound: start %s on channel %lu/%lu: %ld (busy %s)\n", async ? "async" : "sync",
                 fDMAId, fCodecId, result, fBusy != nullptr ? "yes" : "no");
  }
  return result;
}

// Turns the server's answer into the caller's terms. The played count runs from the trimmed start,
// so start 200 with 50 played gives position 250. If no busy node matches, block and position stay
// untouched, leaving the caller's -1.
void TUSoundChannel::ReportNode(const TUSoundNodeReply& reply, SoundBlock* block, long* position) {
  SoundNode* node = FindNode(reply.reference);
  if (node == nullptr) return;
  if (block != nullptr) *block = node->block;
  *position = reply.played + node->request.block.start;
}

long TUSoundChannel::Pause(SoundBlock* block, long* position) {
  *position = -1;
  if (gSndPort == 0) return 0;
  if (fDMAId == 0) return kSoundErrChannelClosed;
  // A second Pause resumes the channel, and position stays -1.
  if (fFlags & kPaused) return Start(1);
  TUSoundNodeReply reply;
  // Takes the full reply rather than the plain size, since ReportNode needs its reference and
  // played count.
  long result =
      user_sound_channel::ResultOf(SendImmediate(kSoundPause, fCodecId, 0, &reply, sizeof reply), reply);
  if (result != 0) return result;
  fFlags |= kPaused;
  ReportNode(reply, block, position);
  return 0;
}

long TUSoundChannel::Stop(SoundBlock* block, long* position) {
  *position = -1;
  if (gSndPort == 0) return 0;
  if (fDMAId == 0) return kSoundErrChannelClosed;
  if (!(fFlags & kStarted)) return 0;
  TUSoundNodeReply reply;
  long result =
      user_sound_channel::ResultOf(SendImmediate(kSoundStop, fCodecId, 0, &reply, sizeof reply), reply);
  if (result != 0) return result;
  fFlags &= ~(kStarted | kPaused);
  // Must come before AbortBusy, which empties the list ReportNode searches.
  ReportNode(reply, block, position);
  AbortBusy();
  return 0;
}

long TUSoundChannel::SetVolume(long decibels) {
  fVolume = decibels;
  // With nothing busy and no global flag, the volume is only remembered; the next Schedule carries
  // it in its request.
  if (fBusy == nullptr && !fGlobal) return decibels;
  TUSoundNodeReply reply;
  if (SendImmediate(kSoundSetOutputVolume, fDMAId, decibels, &reply, kSoundPlainReplySize) != 0)
    return decibels;
  return reply.value;
}

long TUSoundChannel::GetVolume() {
  // The server is asked only under the same conditions that make Schedule ask; otherwise, or if
  // the send fails, the remembered volume answers.
  if (!((fFlags & kHostKeepsVolume) && (fBusy != nullptr || fGlobal))) return fVolume;
  TUSoundNodeReply reply;
  if (SendImmediate(kSoundGetOutputVolume, fDMAId, 0, &reply, kSoundPlainReplySize) != 0) return fVolume;
  return reply.value;
}

long TUSoundChannel::SetInputGain(long gain) {
  fGain = gain;
  // On a closed channel the gain is only recorded, and that counts as success.
  if (fDMAId == 0) return 0;
  TUSoundNodeReply reply;
  return user_sound_channel::ResultOf(
      SendImmediate(kSoundSetInputVolume, fDMAId, gain, &reply, kSoundPlainReplySize), reply);
}

long TUSoundChannel::SetOutputDevice(long device) {
  fDevice = device;
  if (fDMAId == 0) return 0;
  TUSoundNodeReply reply;
  return user_sound_channel::ResultOf(
      SendImmediate(kSoundSetOutputDevice, fDMAId, device, &reply, kSoundPlainReplySize), reply);
}

void TUSoundChannel::AECompletionProc(TUMsgToken*, unsigned long*, TAEvent* event) {
  auto* reply = static_cast<TUSoundNodeReply*>(event);
  SoundNode* node = FindNode(reply->reference);
  // A reply whose node was already aborted finds no match and is dropped.
  if (node == nullptr) return;
  // Unlinked before the callback, so a callback that schedules the next block sees a list without
  // this one.
  Unlink(node);
  if (node->callback != nullptr)
    node->callback->Complete(&node->block, static_cast<int>(reply->state), reply->result);
  FreeNode(node);
  // Tested after the callback: if it queued another block, the channel still counts as started.
  if (fBusy == nullptr) fFlags &= ~(kStarted | kPaused);
}
