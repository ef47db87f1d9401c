// The codec channel's start, pause and stop, and the decompressor's task.
#include "cards-sound/sound/CodecChannel.h"

#include <algorithm>
#include <cstring>

#include "base/BaseErrors.h"
#include "base/Memory.h"
#include "cards-sound/sound/SoundCodec.h"
#include "cards-sound/sound/SoundErrors.h"
#include "cards-sound/sound/SoundServer.h"
#include "kernel/GenericCalls.h"
#include "kernel/UserTasks.h"
#include "kernel/host/KernelErrors.h"

namespace codec_channel {
namespace {

// Runs sound through a codec in a task of its own, between the channel's node queue and the DMA
// channel named by fTargetId. For playback the codec fills a ring of buffers that are sent as
// schedule requests to the sound server's port, and a node is freed only when its last buffer has
// come back. For recording, empty buffers are sent first and the codec consumes them as they
// return, with one CodecState shared by the nodes. Start launches the task, and Stop raises
// kStopRequested and waits until fTaskRunning falls. fOut keeps the sent buffers in sending order,
// which is the order in which their replies are collected.
constexpr unsigned long kCodecTaskName = AEventCode("codc");
constexpr unsigned long kCodecTaskStack = 2000;
constexpr unsigned long kCodecTaskPriority = 12;
constexpr unsigned long kAsyncSend = 1;
// How often a waiting task looks at its oldest buffer (about 10 ms).
constexpr long kPollUnits = 36864;

// Resets the state's codec with the node's sound block, then starts it.
long ResetAndStartNodeCodec(CodecState* state, const ChannelNode* node) {
  CodecBlock block;
  ConvertCodecBlock(&node->block, &block);
  // The codec must accept the reset before it is started; a failed reset is returned and no start
  // follows.
  if (long result = SafeCodecReset(state->codec, &block)) return result;
  return SafeCodecStart(state->codec);
}

}  // namespace
}  // namespace codec_channel

TCodecChannel::TCodecChannel(unsigned long id, unsigned long kind, unsigned long targetId, TSoundChannel*)
    : TSoundChannel(id), fTargetId(targetId) {
  // The kind is a set of channel flags: kDecompressor or kCompressor decides which loop the task
  // runs and how nodes are set up.
  SetFlags(kind);
}

TCodecChannel::~TCodecChannel() {
  // The task works on this object, so it must have ended before members go. DeleteRecordState then
  // frees a record state that was set up by InitRecordNode but not yet released by a task.
  Stop(nullptr, kSoundErrChannelClosed);
  DeleteRecordState();
}

// Gives a playback node its codec state and ring. A node that already has one is left alone, so
// DecompressLoop can call this again when the node reaches the head without resetting its codec.
long TCodecChannel::InitNode(ChannelNode* node) {
  if (node->codecState != nullptr) return 0;
  auto* state = new CodecState;
  node->codecState = state;
  ++state->users;
  state->codec = node->block.codec;
  state->outstanding = 0;
  // Without a codec the node keeps a state with no buffers; FillDMABuffer ends it when its turn
  // comes.
  if (state->codec == nullptr) return 0;
  state->bufferSize = std::max(node->block.bufferSize, 1L);
  // At least two buffers let one play while the other is filled: a count of 0 or 1 becomes 2. The
  // sample memory itself is allocated later, on first use.
  state->bufferCount = std::clamp(node->block.bufferCount, 2L, kCodecMaxBuffers);
  for (long i = 0; i < state->bufferCount; ++i)
    state->buffers[i] = new CodecBuffer;
  return codec_channel::ResetAndStartNodeCodec(state, node);
}

// Recording nodes share fRecordState and get no state of their own, so their codecState is not set
// here. The first node with a codec fixes the buffer size and count; later ones change only the
// codec.
long TCodecChannel::InitRecordNode(ChannelNode* node) {
  if (node->block.codec == nullptr) return 0;
  if (fRecordState == nullptr) fRecordState = new CodecState;
  CodecState* state = fRecordState;
  state->codec = node->block.codec;
  state->done = false;
  if (state->bufferCount == 0) {
    // A node that names no buffer size records in buffers of one DMA half.
    long sampleBytes = std::max(1L, node->block.bitsPerSample / 8);
    long size = node->block.bufferSize > 0 ? node->block.bufferSize : static_cast<long>(kSoundDMABufferBytes);
    // Rounds down to whole samples, but to no less than one: 1001 bytes of 16-bit samples become
    // 1000, and 1 byte becomes 2.
    state->bufferSize = std::max(sampleBytes, size - size % sampleBytes);
    state->bufferCount = std::clamp(node->block.bufferCount, 2L, kCodecMaxBuffers);
    for (long i = 0; i < state->bufferCount; ++i)
      state->buffers[i] = new CodecBuffer;
  }
  return codec_channel::ResetAndStartNodeCodec(state, node);
}

void TCodecChannel::DeleteRecordState() {
  if (fRecordState == nullptr) return;
  for (CodecBuffer*& buffer : fRecordState->buffers) {
    if (buffer == nullptr) continue;
    // A message still under way refers to this buffer's reply, so it is aborted before the buffer
    // is freed, and the entry in fOut goes too so that no dangling pointer stays there.
    if (buffer->messageReady && buffer->out) buffer->message.Abort();
    std::erase(fOut, buffer);
    if (buffer->memory != nullptr) DisposPtr(static_cast<Ptr>(buffer->memory));
    delete buffer;
    buffer = nullptr;
  }
  delete fRecordState;
  fRecordState = nullptr;
}

void TCodecChannel::SetupNode(ChannelNode* node) {
  if (node == nullptr) return;
  if (fFlags & kDecompressor)
    InitNode(node);
  else if (fFlags & kCompressor)
    InitRecordNode(node);
}

long TCodecChannel::Start(TUMsgToken* token) {
  if (long result = TSoundChannel::Start(token)) return result;
  // A channel that is neither kind needs no task, and when the task is already running the queued
  // nodes are picked up by it.
  if (!(fFlags & (kDecompressor | kCompressor)) || fTaskRunning.load()) return 0;
  // Set before the task starts: a short run could otherwise clear the flag first and leave it true
  // for good, and Stop would wait without end.
  fTaskRunning.store(true);
  fTaskState = 0;
  TCodecChannel* self = this;
  TUTask task;
  // What the task receives is the channel pointer as data, so MainEventLoop reads a TCodecChannel*
  // out of it.
  long result = task.Init(MainEventLoop, codec_channel::kCodecTaskStack, sizeof self, &self,
                          codec_channel::kCodecTaskPriority, codec_channel::kCodecTaskName);
  if (result == 0) result = task.Start();
  // The task goes on after this function returns, so the local wrapper gives up its id.
  if (result == 0) task.DetachId();
  if (result != 0) {
    // No task will clear the flag now. With the stop mark set as well, a later Stop skips the
    // waiting and only ends the queued nodes.
    fTaskRunning.store(false);
    fTaskState |= kStopRequested;
  }
  return result;
}

long TCodecChannel::Cancel(TUSoundNodeRequest*) {
  return 0;
}

long TCodecChannel::Pause(TUSoundNodeReply* reply) {
  if (reply != nullptr) {
    reply->reference = fQueue != nullptr ? fQueue->reference : 0;
    reply->state = kSoundReplyPaused;
    reply->played = fQueue != nullptr ? fQueue->played : 0;
  }
  // Each call toggles, so a second Pause resumes; a channel that is not started is left as it is.
  // While the flag is set, DecompressLoop treats late buffers as normal.
  if (fFlags & kStarted) fFlags ^= kPaused;
  return 0;
}

// Must not be called from the channel's own task, which would wait for itself. The result given
// here is the one that unfinished nodes end with.
long TCodecChannel::Stop(TUSoundNodeReply* reply, long result) {
  if (!(fTaskState & kStopRequested)) {
    fTaskState |= kStopRequested;
    fStopResult = result;
    // Stopping the target channel lets buffers it still holds come back, which the task collects
    // on its way out.
    if (gSoundServer != nullptr)
      if (TSoundChannel* dma = gSoundServer->FindChannel(fTargetId)) dma->Stop(nullptr, 0);
    while (fTaskRunning.load())
      Sleep(codec_channel::kPollUnits);
    fTaskState &= ~kStopRequested;
  }
  if (reply != nullptr) {
    // The task stores the head node's position when it sees the stop request. If the queue was
    // empty then, or no task ran, reference and played are 0.
    bool saved = (fTaskState & kStopPositionSaved) != 0;
    reply->reference = saved ? fStopReference : 0;
    reply->state = kSoundReplyStopped;
    reply->played = saved ? fStopPlayed : 0;
  }
  fTaskState &= ~kStopPositionSaved;
  // Nodes that never reached the task end with the stop's result.
  EndQueuedNodes(result);
  fFlags &= ~(kStarted | kPaused);
  fStopResult = kSoundErrGeneral;
  return 0;
}

void TCodecChannel::EndQueuedNodes(long result) {
  while (fQueue != nullptr) {
    ChannelNode* node = fQueue;
    // The head is unlinked before it is released, as its next pointer cannot be read afterwards.
    fQueue = node->next;
    if (CodecState* state = StateOf(node)) {
      state->result = result;
      state->flag = 1;
      // Setting the count to 0 releases the node at once instead of waiting for buffers.
      state->outstanding = 0;
      ReleaseNode(node);
    } else {
      TSoundChannel::FreeNode(node, result, 1);
    }
  }
}

// Ends a playback node in two steps. Result and flag are noted in its state, and if buffers are
// still out the node is parked in fFinished until WaitForNextBuffer collects the last one, since
// those buffers belong to the state.
void TCodecChannel::FreeNode(ChannelNode* node, long result, int flag) {
  CodecState* state = StateOf(node);
  if (state == nullptr) {
    TSoundChannel::FreeNode(node, result, flag);
    return;
  }
  state->result = result;
  state->flag = flag;
  node->next = nullptr;
  if (state->outstanding == 0) {
    ReleaseNode(node);
    return;
  }
  // Appends at the tail, so fFinished keeps the order of playing and its head is the oldest.
  ChannelNode** link = &fFinished;
  while (*link != nullptr)
    link = &(*link)->next;
  *link = node;
}

// Stops the codec, frees the buffers and state when the last user leaves, and passes the node to
// the base class. It works for a node that is not in fFinished too; the search then simply finds
// nothing.
void TCodecChannel::ReleaseNode(ChannelNode* node) {
  ChannelNode** link = &fFinished;
  while (*link != nullptr && *link != node)
    link = &(*link)->next;
  if (*link == node) *link = node->next;
  node->next = nullptr;
  CodecState* state = StateOf(node);
  node->codecState = nullptr;
  if (state != nullptr) {
    if (state->codec != nullptr) SafeCodecStop(state->codec, state->flag);
    if (--state->users <= 0) {
      for (CodecBuffer*& buffer : state->buffers) {
        if (buffer == nullptr) continue;
        if (buffer->messageReady && buffer->out) buffer->message.Abort();
        std::erase(fOut, buffer);
        if (buffer->memory != nullptr) DisposPtr(static_cast<Ptr>(buffer->memory));
        delete buffer;
        buffer = nullptr;
      }
    }
    // Copied out first, because the state may be deleted before the base class needs them.
    long result = state->result;
    int flag = state->flag;
    if (state->users <= 0) delete state;
    TSoundChannel::FreeNode(node, result, flag);
    return;
  }
  TSoundChannel::FreeNode(node, 0, 0);
}

long TCodecChannel::ScheduleDMA(ChannelNode* node, unsigned long bytes, const SoundBlock* block) {
  return ScheduleDMA(StateOf(node), node->reference, node->channelVolume, bytes, block);
}

// Sends the buffer at state->index, whose memory and message must be ready. The index is not
// advanced here; the callers do that after a successful send.
long TCodecChannel::ScheduleDMA(CodecState* state, unsigned long reference, long volume, unsigned long bytes,
                                const SoundBlock* block) {
  CodecBuffer* buffer = state->buffers[state->index];
  // Request, reply and message are kept in the buffer because the send does not wait, so they must
  // exist until the reply is collected.
  buffer->request = TUSoundNodeRequest();
  buffer->request.channel = fTargetId;
  buffer->request.selector = kSoundSchedule;
  buffer->request.reference = reference;
  SoundBlock& out = buffer->request.block;
  out = SoundBlock{};
  out.data = buffer->memory;
  out.bitsPerSample = block->bitsPerSample;
  out.encoding = block->encoding;
  out.rate = block->rate;
  // The count is in samples: 4096 bytes of 16 bits give 2048. The lower limit of 1 prevents a
  // division by zero for sample sizes below 8 bits.
  out.count = static_cast<long>(bytes) / std::max(1L, block->bitsPerSample / 8);
  out.playCount = out.count;
  out.volume = kSoundVolumeNone;
  buffer->request.volume = volume;
  TUPort port(gSndPort);
  long result = port.SendRPCGoo(buffer->message.GetMsgId(), buffer->message.GetReplyMemId(), nullptr,
                                &buffer->request, sizeof buffer->request, 0, codec_channel::kAsyncSend, 0,
                                &buffer->reply, sizeof buffer->reply);
  // gSndPort is shared and stays in use, so the local wrapper gives up the id.
  port.DetachId();
  if (result != 0) return result;
  // The bookkeeping follows only a successful send; fOut, fOutstanding and the state's own count
  // must change together.
  buffer->out = true;
  fOut.push_back(buffer);
  ++fOutstanding;
  ++state->outstanding;
  return 0;
}

// Starts the target channel once per run, with kStartSent as the guard. The request is static
// because the send does not wait and the data must outlive this call.
void TCodecChannel::SendStart() {
  if (fTaskState & kStartSent) return;
  if (!fStartReady) fStartReady = fStartMessage.Init(false) == 0;
  static TUSoundRequest start;
  start.channel = fTargetId;
  start.selector = kSoundStart;
  TUPort port(gSndPort);
  port.SendGoo(fStartMessage.GetMsgId(), 0, &start, sizeof start, 0, codec_channel::kAsyncSend);
  port.DetachId();
  fTaskState |= kStartSent;
}

// Nodes in fFinished left the queue earlier and still have buffers out, so the oldest outstanding
// buffer belongs to the first of them, and to the queue's head only when there is none.
ChannelNode* TCodecChannel::OldestOut() {
  return fFinished != nullptr ? fFinished : fQueue;
}

// Collects the reply of the oldest buffer and charges it to the node it belongs to. A result of 1
// from the message means it is still pending. A timeout of 0 or less waits without limit.
long TCodecChannel::WaitForNextBuffer(long timeout) {
  if (fOutstanding == 0 || fOut.empty()) return 0;
  CodecBuffer* buffer = fOut.front();
  long waited = 0;
  for (;;) {
    long done = buffer->message.GetResult();
    if (done != 1) {
      if (done != 0) return done;
      break;
    }
    // The buffer stays at the front of fOut, so the caller may simply wait for it again.
    if (timeout > 0 && waited >= timeout) return kOSErrTimedOut;
    Sleep(codec_channel::kPollUnits);
    waited += codec_channel::kPollUnits;
  }
  fOut.pop_front();
  buffer->out = false;
  --fOutstanding;
  // While a stop is under way, an error in the reply is ignored and the buffer counts as returned.
  if (buffer->reply.result != 0 && !(fTaskState & kStopRequested)) return buffer->reply.result;
  ChannelNode* node = OldestOut();
  if (node != nullptr && StateOf(node) != nullptr) {
    CodecState* state = StateOf(node);
    // A node whose count reaches 0 while it is still in the queue stays there, as it may have more
    // to play.
    if (--state->outstanding <= 0 && node == fFinished) ReleaseNode(node);
  }
  return 0;
}

long TCodecChannel::GetBufferTimeout() {
  long timeout = kBufferTimeout;
  ChannelNode* node = OldestOut();
  if (node != nullptr && StateOf(node) != nullptr) {
    CodecState* state = StateOf(node);
    // The rate is a 16.16 fixed-point number. The unsigned cast keeps rates from 32768 Hz up from
    // turning negative.
    long kHz = std::max(1L, static_cast<long>((static_cast<uint32_t>(node->block.rate) >> 16) / 1000));
    long samples = state->bufferSize / std::max(1L, node->block.bitsPerSample / 8);
    // One millisecond is about 3686 units. At 22050 Hz, a 4096-byte buffer of 16-bit samples gives
    // 2048 / 22 = 93 ms, so 342798 units are added to the base timeout.
    timeout += samples / kHz * 3686;
  }
  return timeout;
}

// Lets the codec produce the next buffer of the head node. A return of 0 with no bytes is not a
// failure; the caller then schedules nothing.
long TCodecChannel::FillDMABuffer(ChannelNode* node, unsigned long* bytes, SoundBlock* block) {
  *bytes = 0;
  CodecState* state = StateOf(node);
  if (state == nullptr || state->codec == nullptr) {
    // Plain samples have no place on a codec channel: the node ends at once.
    FinishHead(kSoundErrNotSupported, 1);
    return 0;
  }
  CodecBuffer* buffer = state->buffers[state->index];
  // Memory and message are made the first time a ring slot is used and kept for later rounds.
  if (buffer->memory == nullptr) {
    buffer->memory = NewPtr(static_cast<Size>(state->bufferSize));
    if (buffer->memory == nullptr) return kMemErrNoMemory;
  }
  if (!buffer->messageReady) {
    if (long result = buffer->message.Init(true)) return result;
    buffer->messageReady = true;
  }
  CodecBlock codecBlock;
  ConvertCodecBlock(&node->block, &codecBlock);
  unsigned long size = static_cast<unsigned long>(state->bufferSize);
  unsigned long consumed = 0;
  // Size goes in as the room in the buffer and comes out as the bytes written, while consumed is
  // what the codec used of the node's data and moves its position.
  if (long result = SafeCodecProduce(state->codec, buffer->memory, &size, &consumed, &codecBlock))
    return result;
  // A codec that codes whole frames leaves the rest of a buffer too small for one unused: only a buffer
  // with nothing in it says the data is used up; otherwise the codec knows.
  state->done = size == 0 ? true : state->codec->BufferCompleted();
  node->played += static_cast<long>(consumed);
  *bytes = size;
  // The codec received this block by pointer, so the caller gets the sample format from it and not
  // from the node.
  ConvertCodecBlock(&codecBlock, block);
  return 0;
}

void TCodecChannel::Abort(bool sendStop) {
  bool stopFailed = false;
  // After a stop request the target channel has already been stopped by Stop, so nothing is sent.
  if (sendStop && !(fTaskState & kStopRequested)) {
    TUSoundRequest stop;
    stop.channel = fTargetId;
    stop.selector = kSoundStop;
    TUSoundNodeReply reply;
    unsigned long size = 0;
    TUPort port(gSndPort);
    stopFailed = port.SendRPCGoo(kLocalOwnMessage, kLocalOwnReplyMemory, &size, &stop, sizeof stop, 0, 0, 0,
                                 &reply, sizeof reply) != 0;
    port.DetachId();
  }
  // If the stop could not be delivered, there is no reason to expect the buffers back, so the
  // waiting is skipped.
  if (!stopFailed) {
    while (fOutstanding > 0 && !fOut.empty()) {
      // A buffer that never comes back is given up after the usual wait.
      if (WaitForNextBuffer(GetBufferTimeout()) != 0) break;
    }
  }
  long result = (fTaskState & kStopRequested) ? fStopResult : kSoundErrGeneral;
  // The queue ends first, then the parked nodes. On a normal finish both are empty and these steps
  // do nothing.
  EndQueuedNodes(result);
  while (fFinished != nullptr) {
    StateOf(fFinished)->outstanding = 0;
    ReleaseNode(fFinished);
  }
  fOut.clear();
}

// Each pass fills one buffer, and once the target is started also waits for one, so the slot at
// index is free again when its turn comes. With two buffers, passes one and two fill slots 0 and
// 1, the start goes out, slot 0 is awaited, and pass three refills it.
void TCodecChannel::DecompressLoop() {
  fTaskState &= ~kStartSent;
  bool failed = false;
  for (;;) {
    if ((fQueue == nullptr && fOutstanding == 0) || (fTaskState & kStopRequested)) break;
    ChannelNode* node = fQueue;
    if (node != nullptr) {
      unsigned long bytes = 0;
      SoundBlock block = {};
      if (FillDMABuffer(node, &bytes, &block) != 0) {
        failed = true;
        break;
      }
      // The byte count is tested first: when FillDMABuffer has ended the node the count is 0 and
      // the node is not touched again.
      if (bytes > 0 && !(fTaskState & kStopRequested) && StateOf(node) != nullptr) {
        if (ScheduleDMA(node, bytes, &block) != 0) {
          failed = true;
          break;
        }
        CodecState* state = StateOf(node);
        state->index = (state->index + 1) % state->bufferCount;
      }
    }
    if (!(fTaskState & kStartSent)) {
      CodecState* state = fQueue != nullptr ? StateOf(fQueue) : nullptr;
      // The start waits until the ring is full, so that playing begins with everything filled. A
      // sound too short to fill it is started once the queue has run empty.
      if (fQueue == nullptr || (state != nullptr && fOutstanding >= state->bufferCount)) SendStart();
    }
    if ((fTaskState & kStartSent) && !(fTaskState & kStopRequested)) {
      long result;
      do {
        result = WaitForNextBuffer(GetBufferTimeout());
      } while (result == kOSErrTimedOut && (fFlags & kPaused));
      if (result != 0) {
        failed = true;
        break;
      }
    }
    if (fQueue != nullptr && StateOf(fQueue) != nullptr && StateOf(fQueue)->done &&
        StateOf(fQueue)->codec != nullptr) {
      ChannelNode* head = fQueue;
      CodecState* state = StateOf(head);
      // Loops counts the repeats still to come, so a value of 2 plays the data three times. The
      // codec is reset for each repeat and the ring goes on without a gap.
      if (head->block.loops > 0) {
        --head->block.loops;
        CodecBlock codecBlock;
        ConvertCodecBlock(&head->block, &codecBlock);
        SafeCodecReset(state->codec, &codecBlock);
        state->done = false;
      } else {
        fQueue = head->next;
        // The next node is made ready before the finished one is let go; the finished one may stay
        // parked until its buffers return.
        if (fQueue != nullptr) InitNode(fQueue);
        FreeNode(head, 0, 0);
      }
    }
  }
  // Has to happen before Abort, which ends the queued nodes.
  if ((fTaskState & kStopRequested) && fQueue != nullptr) {
    fStopReference = fQueue->reference;
    fStopPlayed = fQueue->played;
    fTaskState |= kStopPositionSaved;
  }
  Abort(failed);
  fOutstanding = 0;
  // Only the two marks that Stop still needs survive the run.
  fTaskState &= kStopRequested | kStopPositionSaved;
  if (fQueue == nullptr) fFlags &= ~(kStarted | kPaused);
}

void TCodecChannel::MainEventLoop(void* data, unsigned long, unsigned long) {
  TCodecChannel* channel = *static_cast<TCodecChannel**>(data);
  if (channel->fFlags & kDecompressor)
    channel->DecompressLoop();
  else
    channel->CompressLoop();
  // Must be the last access to the channel: once the flag falls, Stop returns and the destructor
  // may free the object.
  channel->fTaskRunning.store(false);
}

// ----- Recording -----

long TCodecChannel::WaitForRecordedBuffer(CodecBuffer** out) {
  *out = nullptr;
  // Null with a result of 0 tells CompressLoop that no buffer is out.
  if (fOutstanding == 0 || fOut.empty()) return 0;
  CodecBuffer* buffer = fOut.front();
  for (;;) {
    long done = buffer->message.GetResult();
    if (done != 1) {
      if (done != 0) return done;
      break;
    }
    Sleep(codec_channel::kPollUnits);
  }
  fOut.pop_front();
  buffer->out = false;
  --fOutstanding;
  // The buffer leaves fOut and both counts before its reply is judged, so on an error it is no
  // longer counted as outstanding.
  if (fRecordState != nullptr) --fRecordState->outstanding;
  if (buffer->reply.result != 0 && !(fTaskState & kStopRequested)) return buffer->reply.result;
  *out = buffer;
  return 0;
}

// Closes the head node or rewinds it for another loop. True means there is a node to record into.
bool TCodecChannel::FinishRecordedHead() {
  ChannelNode* head = fQueue;
  if (head->block.loops > 0) {
    // Recorded again from the start of its data.
    --head->block.loops;
    head->played = 0;
    CodecBlock block;
    ConvertCodecBlock(&head->block, &block);
    SafeCodecReset(fRecordState->codec, &block);
    fRecordState->done = false;
    return true;
  }
  SafeCodecStop(head->block.codec, 0);
  fQueue = head->next;
  // Points the shared state at the next node's codec. The base class frees the old node directly,
  // since recording nodes have no state of their own to wait for.
  if (fQueue != nullptr) InitRecordNode(fQueue);
  TSoundChannel::FreeNode(head, 0, 0);
  return fQueue != nullptr;
}

// Spreads one recorded buffer over as many nodes as it takes. If the first node takes 1000 of 4096
// bytes and is full, the next is offered the remaining 3096. Bytes left when the queue runs empty
// are dropped.
long TCodecChannel::EmptyDMABuffer(const CodecBuffer* buffer, unsigned long bytes) {
  const auto* data = static_cast<const uint8_t*>(buffer->memory);
  unsigned long offset = 0;
  while (offset < bytes && fQueue != nullptr && fRecordState != nullptr && fRecordState->codec != nullptr) {
    ChannelNode* node = fQueue;
    CodecBlock block;
    ConvertCodecBlock(&node->block, &block);
    unsigned long size = bytes - offset;
    unsigned long produced = 0;
    // Size goes in as the bytes on offer and comes out as the bytes taken; produced is what was
    // written for the node.
    if (long result = SafeCodecConsume(fRecordState->codec, data + offset, &size, &produced, &block))
      return result;
    node->played += static_cast<long>(produced);
    offset += size;
    // A node that can take nothing more of what is offered is full: the rest goes to the next one.
    fRecordState->done = size == 0 || fRecordState->codec->BufferCompleted();
    if (!fRecordState->done) break;
    if (!FinishRecordedHead()) break;
  }
  return 0;
}

void TCodecChannel::CompressLoop() {
  fTaskState &= ~kStartSent;
  bool failed = false;
  TSoundChannel* input = gSoundServer != nullptr ? gSoundServer->FindChannel(fTargetId) : nullptr;
  // The same state object serves the whole run, because it is deleted only at the end of this
  // function.
  CodecState* state = fRecordState;
  if (fQueue != nullptr && state != nullptr && state->codec != nullptr) {
    // The recorded samples come as the head node describes them.
    SoundBlock format = fQueue->block;
    auto prepare = [&](CodecBuffer* buffer) -> long {
      if (buffer->memory == nullptr) {
        buffer->memory = NewPtr(static_cast<Size>(state->bufferSize));
        if (buffer->memory == nullptr) return kMemErrNoMemory;
      }
      if (!buffer->messageReady) {
        if (long result = buffer->message.Init(true)) return result;
        buffer->messageReady = true;
      }
      return 0;
    };
    // All buffers are sent empty before the start, so the input has somewhere to record from its
    // first sample.
    for (long i = 0; i < state->bufferCount && !failed; ++i) {
      state->index = i;
      failed = prepare(state->buffers[i]) != 0 ||
               ScheduleDMA(state, fQueue->reference, fQueue->channelVolume,
                           static_cast<unsigned long>(state->bufferSize), &format) != 0;
    }
    // Slot 0 was sent first and comes back first, so the index now follows the returning buffers.
    state->index = 0;
    if (!failed) {
      SendStart();
      if (input != nullptr) input->SetFlags(kHeldByCompressor);
    }
    while (!failed && !(fTaskState & kStopRequested)) {
      CodecBuffer* buffer = nullptr;
      if (WaitForRecordedBuffer(&buffer) != 0) {
        failed = true;
        break;
      }
      if (buffer == nullptr || (fTaskState & kStopRequested)) break;
      // The reply counts samples, so 2048 samples of 16 bits are 4096 bytes. A negative count is
      // taken as 0.
      unsigned long bytes = static_cast<unsigned long>(std::max(0L, buffer->reply.played)) *
                            std::max(1L, format.bitsPerSample / 8);
      if (bytes > 0 && EmptyDMABuffer(buffer, bytes) != 0) {
        failed = true;
        break;
      }
      if (fQueue == nullptr) {
        if (input != nullptr) input->ClearFlags(kHeldByCompressor);
        break;
      }
      // Sends the buffer that was just emptied: replies are collected in sending order, so it is
      // the one at index.
      if (ScheduleDMA(state, fQueue->reference, fQueue->channelVolume,
                      static_cast<unsigned long>(state->bufferSize), &format) != 0) {
        failed = true;
        break;
      }
      state->index = (state->index + 1) % state->bufferCount;
    }
  }
  if ((fTaskState & kStopRequested) && fQueue != nullptr) {
    fStopReference = fQueue->reference;
    fStopPlayed = fQueue->played;
    fTaskState |= kStopPositionSaved;
  }
  if (input != nullptr) {
    // The hold is taken off before the input is stopped, whichever way the loop ended.
    input->ClearFlags(kHeldByCompressor);
    input->Stop(nullptr, 0);
  }
  // Abort may still wait for buffers that belong to the record state, so the state can only be
  // deleted after it.
  Abort(failed);
  DeleteRecordState();
  fOutstanding = 0;
  fTaskState &= kStopRequested | kStopPositionSaved;
  if (fQueue == nullptr) fFlags &= ~(kStarted | kPaused);
}
