// A codec channel: a server channel in front of a DMA channel. A decompressor runs its nodes'
// codecs on a task of its own ('codc') and feeds the decoded buffers to its output DMA channel as
// ordinary schedule requests through the server's port; a node is answered only once every buffer
// made from it came back. A compressor sends empty buffers to its input DMA channel the same way and
// codes what comes back into its nodes, each answered as soon as it is full. A codec channel without
// codec nodes only starts, pauses and stops its DMA channel (the server does that for them).
#pragma once

#include <atomic>
#include <deque>

#include "cards-sound/sound/SoundChannel.h"
#include "cards-sound/sound/SoundErrors.h"

struct CodecBuffer {
  TUSoundNodeRequest request;
  TUSoundNodeReply reply;
  TUAsyncMessage message;
  bool messageReady = false;
  bool out = false;
  void* memory = nullptr;
};

constexpr long kCodecMaxBuffers = 8;

struct CodecState {
  long outstanding = 0;
  TSoundCodec* codec = nullptr;
  long users = 0;
  bool done = false;
  long bufferSize = 0;
  long bufferCount = 0;
  long index = 0;
  CodecBuffer* buffers[kCodecMaxBuffers] = {};
  long result = 0;
  int flag = 0;
};

class TCodecChannel : public TSoundChannel {
 public:
  // Task state bits.
  static constexpr unsigned long kStopRequested = 1;
  static constexpr unsigned long kStartSent = 2;
  static constexpr unsigned long kStopPositionSaved = 4;
  // The wait for a buffer: about 2 seconds, plus one buffer's duration.
  static constexpr long kBufferTimeout = 7372000;

  // kind is kDecompressor or kCompressor; targetId names the DMA channel fed or drained.
  TCodecChannel(unsigned long id, unsigned long kind, unsigned long targetId, TSoundChannel* target);
  ~TCodecChannel() override;

  void SetupNode(ChannelNode* node) override;
  long Start(TUMsgToken* token) override;
  long Cancel(TUSoundNodeRequest* request) override;
  long Pause(TUSoundNodeReply* reply) override;
  long Stop(TUSoundNodeReply* reply, long result) override;
  void FreeNode(ChannelNode* node, long result, int flag) override;

  unsigned long TargetId() const { return fTargetId; }
  // The task's entry.
  static void MainEventLoop(void* data, unsigned long size, unsigned long taskId);

 private:
  long InitNode(ChannelNode* node);
  // A compressor's node: the channel-wide record state, its buffers made for the first node.
  long InitRecordNode(ChannelNode* node);
  void ReleaseNode(ChannelNode* node);
  // Ends every queued node with result (flag 1); their buffers are given up.
  void EndQueuedNodes(long result);
  long ScheduleDMA(ChannelNode* node, unsigned long bytes, const SoundBlock* block);
  long ScheduleDMA(CodecState* state, unsigned long reference, long volume, unsigned long bytes,
                   const SoundBlock* block);
  void SendStart();
  long WaitForNextBuffer(long timeout);
  long FillDMABuffer(ChannelNode* node, unsigned long* bytes, SoundBlock* block);
  void Abort(bool sendStop);
  long GetBufferTimeout();
  void DecompressLoop();
  void CompressLoop();
  // Codes a recorded buffer of bytes into the head node and the nodes after it.
  long EmptyDMABuffer(const CodecBuffer* buffer, unsigned long bytes);
  // The oldest recorded buffer back from the input channel (null when none is out or on a stop).
  long WaitForRecordedBuffer(CodecBuffer** buffer);
  // Finishes the head of a compressor (or loops it to record again); answers whether a node is left.
  bool FinishRecordedHead();
  void DeleteRecordState();
  static CodecState* StateOf(ChannelNode* node) { return static_cast<CodecState*>(node->codecState); }
  ChannelNode* OldestOut();

  unsigned long fTargetId;
  std::atomic<bool> fTaskRunning{false};
  unsigned long fTaskState = 0;
  long fOutstanding = 0;
  long fStopResult = kSoundErrGeneral;
  ChannelNode* fFinished = nullptr;
  std::deque<CodecBuffer*> fOut;  // buffers at the DMA channel, oldest first
  unsigned long fStopReference = 0;
  long fStopPlayed = 0;
  TUAsyncMessage fStartMessage;
  bool fStartReady = false;
  CodecState* fRecordState = nullptr;  // a compressor's: shared by its nodes
};
