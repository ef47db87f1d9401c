// A DMA channel: moves samples between its nodes and the server's DMA buffers, converting encodings
// and sample rates on the way. An output channel produces into the output buffers, an input channel
// consumes from the input buffers. Nothing here allocates or blocks: it runs once per DMA buffer.
#pragma once

#include "cards-sound/sound/SampleConversion.h"
#include "cards-sound/sound/SoundChannel.h"
#include "cards-sound/sound/SoundDriver.h"

class TDMAChannel : public TSoundChannel {
 public:
  // The hardware's encoding, bits and rate come from the driver's description; hostKeepsVolume is
  // what the host's volume record says.
  TDMAChannel(unsigned long id, const TSoundDriverInfo* info, bool hostKeepsVolume = false);

  void SetupNode(ChannelNode* node) override;

  // The node's own volume unless it gives none; else kSoundVolumeHostKept when the host keeps the
  // volume; else the channel volume.
  long GetVolume() const;
  // Finishes silent head nodes of a started, unpaused channel; answers whether it is then running.
  bool Prep();
  // Output: fills buffer with up to *samples hardware samples (a multiple of 4) from the nodes.
  long Produce(void* buffer, long* samples);
  // Input: takes up to *samples hardware samples from buffer into the nodes; *samples becomes 0 when
  // the nodes ran out first.
  long Consume(const void* buffer, long* samples);

  // What the current node was given, for the server and tests.
  bool UsesFilteredResampler() const { return fFiltered; }
  bool UsesPlainResampler() const { return fPlain; }
  BlockConverter CurrentBlockConverter() const { return fBlockConverter; }
  long HardwareRate() const { return fHardwareRate; }
  const ResampleState& FilterState() const { return fState; }

 private:
  // Moves one stretch between a node and the buffer: on return *into and *from hold the samples
  // written and read.
  void Transfer(void* into, long* intoCount, long intoRate, long intoBits, const void* from, long* fromCount,
                long fromRate, long fromBits);

  long fHardwareEncoding;
  long fHardwareBits;
  long fHardwareRate;  // Hz
  long fNodeVolume = kSoundVolumeNone;
  long fChannelVolume = kSoundVolumeNone;
  long fBits = 0;
  long fRate = 0;  // Hz
  long fEncoding = 0;
  BlockConverter fBlockConverter = nullptr;
  SampleConverter fSampleConverter = nullptr;
  bool fPlain = false;
  bool fFiltered = false;
  ResampleState fState = {};
};
