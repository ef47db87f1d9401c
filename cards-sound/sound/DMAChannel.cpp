// The DMA channel's node set-up (converter pair and rate converter) and its per-buffer work.
#include "cards-sound/sound/DMAChannel.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "cards-sound/sound/SoundErrors.h"

namespace {

// Rates within this fraction of the destination rate are taken as equal.
constexpr long kRateTolerance = 128;
// The filtered converter's width is 20 / ratio input periods and its history holds 160 samples: below
// this ratio (20/159) a node is converted by repeating or dropping instead.
constexpr long kFilterWidthLimit = kResampleHistoryLength - 1;

// One row of the conversion table: both functions turn encoding "from" into "to". The block
// function serves stretches whose rates are taken as equal, while the sample function is handed to
// the plain resampler, which changes the rate as well.
struct SConverterPair {
  long from;
  long to;
  BlockConverter block;
  SampleConverter sample;
};

// Each row has 16-bit linear on one side. A combination that is not listed leaves both converters
// null in SetupNode.
constexpr SConverterPair kConverterPairs[] = {
    {kSoundEncodingStd8, kSoundEncodingLin16, BlockConvertStd8ToLin16, SampleConvertStd8ToLin16},
    {kSoundEncodingMuLaw, kSoundEncodingLin16, BlockConvertMuLawToLin16, SampleConvertMuLawToLin16},
    {kSoundEncodingLin16, kSoundEncodingStd8, BlockConvertLin16ToStd8, SampleConvertLin16ToStd8},
    {kSoundEncodingLin16, kSoundEncodingMuLaw, BlockConvertLin16ToMuLaw, SampleConvertLin16ToMuLaw},
};

// Compares the low 32 bits only, so a volume that was zero-extended into a wider long still equals
// one that was sign-extended.
bool IsSilent(long volume) {
  return static_cast<int32_t>(volume) == static_cast<int32_t>(kSoundVolumeSilent);
}

}  // namespace

// The driver gives its rate as 16.16 and the channel keeps whole hertz: 0x56220000 becomes 0x5622,
// which is 22050. The fraction is dropped.
TDMAChannel::TDMAChannel(unsigned long id, const TSoundDriverInfo* info, bool hostKeepsVolume)
    : TSoundChannel(id),
      fHardwareEncoding(info->encoding),
      fHardwareBits(info->bitsPerSample),
      fHardwareRate(
          static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(info->sampleRate) >> 16))) {
  if (hostKeepsVolume) fFlags |= kHostKeepsVolume;
}

long TDMAChannel::GetVolume() const {
  if (fNodeVolume != kSoundVolumeNone) return fNodeVolume;
  if (fFlags & kHostKeepsVolume) return kSoundVolumeHostKept;
  return fChannelVolume;
}

// Decides once per node which path Transfer takes, so the per-buffer work only tests flags. A null
// node clears the volumes and the rate, after which GetVolume no longer reports a node's values.
void TDMAChannel::SetupNode(ChannelNode* node) {
  fBlockConverter = nullptr;
  fSampleConverter = nullptr;
  fPlain = false;
  fFiltered = false;
  if (node == nullptr) {
    fNodeVolume = kSoundVolumeNone;
    fChannelVolume = kSoundVolumeNone;
    fRate = 0;
    return;
  }
  fNodeVolume = node->block.volume;
  fChannelVolume = node->channelVolume;
  fBits = node->block.bitsPerSample;
  fEncoding = node->block.encoding;
  fRate = static_cast<long>(static_cast<uint32_t>(node->block.rate) >> 16);
  // From here on the code speaks of source and destination only. An output channel reads from the
  // node and writes for the hardware, an input channel the other way round.
  bool output = !(fFlags & kInput);
  long sourceEncoding = output ? fEncoding : fHardwareEncoding;
  long sourceBits = output ? fBits : fHardwareBits;
  long sourceRate = output ? fRate : fHardwareRate;
  long destinationEncoding = output ? fHardwareEncoding : fEncoding;
  long destinationBits = output ? fHardwareBits : fBits;
  long destinationRate = output ? fHardwareRate : fRate;

  // Rows are matched by encoding alone. When only the sample sizes differ no row fits, the
  // converters stay null, and Transfer fits the sizes itself when the rates agree.
  if (sourceEncoding != destinationEncoding || sourceBits != destinationBits) {
    for (const SConverterPair& pair : kConverterPairs) {
      if (pair.from == sourceEncoding && pair.to == destinationEncoding) {
        fBlockConverter = pair.block;
        fSampleConverter = pair.sample;
      }
    }
  }

  long difference = std::labs(destinationRate - sourceRate);
  if (gNumFilterNodes < gMaxFilterNodes) {
    // At a destination rate of 22050 the tolerance is 22050 / 128 = 172 Hz. A 22000 Hz source
    // therefore runs unconverted, while one at 22254 Hz, 204 away, is resampled.
    if (difference > destinationRate / kRateTolerance) {
      // The ratio test is cross-multiplied in 64 bits, which avoids both rounding and overflow.
      // From 44100 to 5000 Hz, 5000 * 159 = 795000 is below 44100 * 20 = 882000, so the node goes
      // to the plain resampler.
      if (int64_t{destinationRate} * kFilterWidthLimit < int64_t{sourceRate} * kResampleBaseWidth) {
        fPlain = true;
        return;
      }
      // The flag on the node keeps a second set-up of the same node from counting its filter slot
      // twice.
      if (!(node->flags & kNodeHoldsFilterSlot)) {
        node->flags |= kNodeHoldsFilterSlot;
        ++gNumFilterNodes;
      }
      fFiltered = true;
      ResampleSide wantedOutput{nullptr, destinationRate, destinationBits, destinationEncoding, 0};
      ResampleSide wantedInput{nullptr, sourceRate, sourceBits, sourceEncoding, 0};
      auto differs = [](const ResampleSide& a, const ResampleSide& b) {
        return a.rate != b.rate || a.bits != b.bits || a.encoding != b.encoding;
      };
      // The filter state is set up anew only for a changed format or a requested reset. Nodes of
      // one format that follow each other thus go on with the same state. The buffer pointers are
      // not compared, as Transfer sets them on each call.
      if (fResetResampler || differs(fState.output, wantedOutput) || differs(fState.input, wantedInput)) {
        fState.output = wantedOutput;
        fState.input = wantedInput;
        InitResampleState(&fState);
        fResetResampler = false;
      }
    }
  } else {
    // With the filter slots used up, a node whose rate is too far off gets the plain resampler,
    // which takes no slot.
    fPlain = difference >= destinationRate / kRateTolerance;
  }
}

bool TDMAChannel::Prep() {
  if ((fFlags & kStarted) && !(fFlags & kPaused)) {
    // The node behind a silent one may be silent too, hence the loop; it relies on FinishHead
    // moving fQueue on. The queue may be empty afterwards, so the running state is asked for last.
    while (fQueue != nullptr && IsSilent(fQueue->block.volume))
      FinishHead(0, 0);
  }
  return IsRunning();
}

void TDMAChannel::Transfer(void* into, long* intoCount, long intoRate, long intoBits, const void* from,
                           long* fromCount, long fromRate, long fromBits) {
  // Both resamplers deal with the encoding as well, so they are tested before the block converter,
  // which cannot change the rate.
  if (fPlain) {
    SampleSpec spec{into, intoRate, intoBits, from, fromRate, fromBits, fSampleConverter};
    Resample(&spec, intoCount, fromCount);
  } else if (fFiltered) {
    // Honours a reset requested since SetupNode before the filter runs again, and clears the
    // request so that the next stretch continues from this one.
    if (fResetResampler) {
      InitResampleState(&fState);
      fResetResampler = false;
    }
    fState.output.buffer = into;
    fState.input.buffer = const_cast<void*>(from);
    ResampleFiltered(&fState, intoCount, fromCount);
  } else if (fBlockConverter != nullptr) {
    fBlockConverter(into, intoCount, from, fromCount);
  } else {
    // No conversion: samples are copied as they are, as far as both sides' sample sizes reach.
    long n = std::max(0L, std::min(*intoCount, *fromCount));
    long intoBytes = intoBits / 8;
    long fromBytes = fromBits / 8;
    if (intoBytes == fromBytes) {
      std::memmove(into, from, static_cast<size_t>(n * intoBytes));
    } else {
      // The leading bytes of each sample are kept and the rest is zeroed: an 8-bit 0x40 becomes
      // the bytes 40 00. When narrowing, common equals intoBytes and the memset length is 0.
      auto* out = static_cast<uint8_t*>(into);
      auto* in = static_cast<const uint8_t*>(from);
      long common = std::min(intoBytes, fromBytes);
      for (long k = 0; k < n; ++k) {
        std::memcpy(out + k * intoBytes, in + k * fromBytes, static_cast<size_t>(common));
        std::memset(out + k * intoBytes + common, 0, static_cast<size_t>(intoBytes - common));
      }
    }
    *intoCount = n;
    *fromCount = n;
  }
}

// Only a queue that is empty on entry gives an error; one that runs dry on the way returns 0 with
// a smaller count. A request for 1023 samples is first cut to 1020.
long TDMAChannel::Produce(void* buffer, long* samples) {
  if (fQueue == nullptr) {
    *samples = 0;
    return kSoundErrNoData;
  }
  long wanted = std::max(0L, *samples) & ~3L;
  long hardwareBytes = fHardwareBits / 8;
  long done = 0;
  while (done < wanted && fQueue != nullptr) {
    ChannelNode* node = fQueue;
    // The loop never calls SetupNode, so fBits and fRate fit a new head only if finishing the old
    // one has set it up.
    long nodeBytes = fBits / 8;
    long room = wanted - done;
    // This counts node samples while room counts hardware samples. Transfer lowers each to what it
    // really used, so the two advance separately when the rates differ.
    long available = std::max(0L, node->block.playCount - node->played);
    auto* into = static_cast<uint8_t*>(buffer) + done * hardwareBytes;
    auto* from = static_cast<const uint8_t*>(node->block.data) + node->played * nodeBytes;
    if (available > 0)
      Transfer(into, &room, fHardwareRate, fHardwareBits, from, &available, fRate, fBits);
    else
      room = 0;
    node->played += available;
    done += room;
    if (node->played >= node->block.playCount) {
      // loops counts the plays after the first: with 2 the data is heard three times. The count is
      // used up in the node itself.
      if (node->block.loops > 0) {
        --node->block.loops;
        node->played = 0;
      } else {
        FinishHead(0, 0);
        // The finished node must not be touched again, so the loop starts over with the new head.
        continue;
      }
    } else if (room == 0 && available == 0) {
      break;  // the converter could make no progress on this node
    }
  }
  *samples = done & ~3L;
  return 0;
}

// The mirror of Produce: the hardware buffer is the source and nodes are filled in queue order. If
// 1024 samples are offered and the last node is full after 600, *samples becomes 0; if it fills
// exactly at 1024, 1024 is reported.
long TDMAChannel::Consume(const void* buffer, long* samples) {
  if (fQueue == nullptr) {
    *samples = 0;
    return kSoundErrNoData;
  }
  long offered = std::max(0L, *samples);
  long hardwareBytes = fHardwareBits / 8;
  long done = 0;
  while (done < offered && fQueue != nullptr) {
    ChannelNode* node = fQueue;
    long nodeBytes = fBits / 8;
    long room = std::max(0L, node->block.playCount - node->played);
    long available = offered - done;
    auto* into = static_cast<uint8_t*>(node->block.data) + node->played * nodeBytes;
    auto* from = static_cast<const uint8_t*>(buffer) + done * hardwareBytes;
    if (room > 0)
      Transfer(into, &room, fRate, fBits, from, &available, fHardwareRate, fHardwareBits);
    else
      available = 0;
    node->played += room;
    done += available;
    if (node->played >= node->block.playCount) {
      FinishHead(0, 0);
      continue;
    }
    // Without this a converter that neither reads nor writes would keep the loop turning forever.
    if (room == 0 && available == 0) break;
  }
  *samples = done < offered && fQueue == nullptr ? 0 : done & ~3L;
  return 0;
}
