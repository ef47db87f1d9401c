// The framed serial tool's two machines on their own: the frame a put makes, byte for byte, the input
// machine's hunting, unstuffing, CRC checks and delivery in pieces, and a randomised run of frames,
// noise, escape runs and corrupted CRC bytes fed in random chunks against a model.
#include "comms/serial/FramedSerialTool.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "base/BaseErrors.h"
#include "base/BufferList.h"
#include "base/BufferSegment.h"

namespace framed_serial_machines_test {
namespace {

using Bytes = std::vector<unsigned char>;

// A client's buffer: a list over one segment of `size` bytes.
struct Client {
  explicit Client(unsigned long size) : storage(size == 0 ? 1 : size) {
    EXPECT_EQ(segment.Init(reinterpret_cast<char*>(storage.data()), static_cast<long>(size)), 0);
    EXPECT_EQ(list.Init(false), 0);
    EXPECT_EQ(list.Insert(&segment), 0);
    list.Seek(0, kSeekFromStart);
  }
  ~Client() { list.RemoveAll(); }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;
  Bytes Filled() const { return Bytes(storage.begin(), storage.begin() + list.Position()); }

  Bytes storage;
  CBufferSegment segment;
  CBufferList list;
};

Bytes Drain(TCircleBuf& ring) {
  Bytes out;
  unsigned char byte;
  while (ring.GetNextByte(&byte) != kCircleBufEmpty)
    out.push_back(byte);
  return out;
}

unsigned CRCOf(const Bytes& bytes) {
  TCRC16 crc;
  crc.Reset();
  for (unsigned char byte : bytes)
    crc.ComputeCRC(byte);
  return static_cast<unsigned>(crc.value & 0xFFFF);
}

// The bytes a frame of `data` makes with the default framing.
Bytes Framed(const Bytes& data) {
  Bytes out = {kFrameSYN, kFrameDLE, kFrameSTX};
  for (unsigned char byte : data) {
    out.push_back(byte);
    if (byte == kFrameDLE) out.push_back(byte);
  }
  out.push_back(kFrameDLE);
  out.push_back(kFrameETX);
  Bytes checked = data;
  checked.push_back(kFrameETX);
  unsigned crc = CRCOf(checked);
  out.push_back(static_cast<unsigned char>(crc & 0xFF));
  out.push_back(static_cast<unsigned char>(crc >> 8));
  return out;
}

// Sends one put through the output machine into a send ring of `ringSize`, draining the ring each
// time the machine stops, and answers the bytes on the line.
Bytes SendPut(TFrameSender& sender, const Bytes& data, bool endOfFrame, const TCMOFramingParms& framing,
              unsigned long ringSize = 4096) {
  TCircleBuf send, staging;
  EXPECT_EQ(send.Allocate(ringSize), 0);
  EXPECT_EQ(staging.Allocate(kFrameBufferSize), 0);
  Client client(data.size());
  if (!data.empty()) std::memcpy(client.storage.data(), data.data(), data.size());
  unsigned long left = data.size();
  sender.StartPut();
  Bytes line;
  for (int turn = 0; turn < 10000; ++turn) {
    long result = sender.Run(send, staging, &client.list, left, endOfFrame, framing);
    Bytes drained = Drain(send);
    line.insert(line.end(), drained.begin(), drained.end());
    if (result == kSerialFillDone) return line;
    EXPECT_EQ(result, 0);
    if (result != 0) break;
  }
  ADD_FAILURE() << "the put never finished";
  return line;
}

TEST(FramedSerialMachines, TheCRCIsTheStandardCheckValue) {
  EXPECT_EQ(CRCOf(Bytes{'1', '2', '3', '4', '5', '6', '7', '8', '9'}), 0xBB3Du);
}

TEST(FramedSerialMachines, AFrameOfThreeBytesDoublesTheEscape) {
  TFrameSender sender;
  TCMOFramingParms framing;
  Bytes line = SendPut(sender, {0x41, 0x10, 0x42}, true, framing);
  unsigned crc = CRCOf({0x41, 0x10, 0x42, 0x03});
  EXPECT_EQ(line, (Bytes{0x16, 0x10, 0x02, 0x41, 0x10, 0x10, 0x42, 0x10, 0x03,
                         static_cast<unsigned char>(crc), static_cast<unsigned char>(crc >> 8)}));
  // A tiny send ring gives the same bytes.
  TFrameSender small;
  EXPECT_EQ(SendPut(small, {0x41, 0x10, 0x42}, true, framing, 4), line);
}

TEST(FramedSerialMachines, AFrameSpansPutsUntilOneEndsIt) {
  TFrameSender sender;
  TCMOFramingParms framing;
  Bytes first = SendPut(sender, {1, 2}, false, framing);
  Bytes second = SendPut(sender, {3}, true, framing);
  first.insert(first.end(), second.begin(), second.end());
  EXPECT_EQ(first, Framed({1, 2, 3}));
  // Without header and CRC: the data and the end flag alone.
  TFrameSender bare;
  framing.fDoHeader = 0;
  framing.fDoPutFCS = 0;
  EXPECT_EQ(SendPut(bare, {0x10, 7}, true, framing), (Bytes{0x10, 0x10, 7, 0x10, 0x03}));
  // An empty put that ends a frame sends an empty frame.
  TFrameSender empty;
  EXPECT_EQ(SendPut(empty, {}, true, TCMOFramingParms()), Framed({}));
}

// Feeds `line` into an input ring and runs the receiver into clients of `getSize` until the line is
// used up; answers the results and what each get delivered.
struct Delivery {
  long result;
  Bytes bytes;
};
std::vector<Delivery> Receive(TFrameReceiver& receiver, const Bytes& line, unsigned long getSize,
                              const TCMOFramingParms& framing, const std::vector<size_t>& markedAt = {}) {
  TCircleBuf input, frame;
  EXPECT_EQ(input.Allocate(line.size() + 8, 8, 1, 0), 0);
  EXPECT_EQ(frame.Allocate(kFrameBufferSize), 0);
  for (size_t i = 0; i < line.size(); ++i) {
    bool marked = false;
    for (size_t at : markedAt)
      marked = marked || at == i;
    if (marked)
      input.PutNextByte(line[i], 0x10);
    else
      input.PutNextByte(line[i]);
  }
  std::vector<Delivery> out;
  for (int turn = 0; turn < 1000; ++turn) {
    Client client(getSize);
    long result = receiver.Run(input, frame, &client.list, framing);
    if (result == 0 && client.list.Position() == 0) return out;
    out.push_back({result, client.Filled()});
    if (result == 0) return out;
  }
  ADD_FAILURE() << "the receiver never waited";
  return out;
}

TEST(FramedSerialMachines, ASixHundredByteFrameComesInThreeGets) {
  Bytes data(600);
  for (size_t i = 0; i < data.size(); ++i)
    data[i] = static_cast<unsigned char>(i * 7);
  TFrameReceiver receiver;
  auto got = Receive(receiver, Framed(data), 256, TCMOFramingParms());
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].result, kSerialBufferFull);
  EXPECT_EQ(got[1].result, kSerialBufferFull);
  EXPECT_EQ(got[2].result, kSerialFrameEnd);
  Bytes joined;
  for (const Delivery& each : got)
    joined.insert(joined.end(), each.bytes.begin(), each.bytes.end());
  EXPECT_EQ(joined, data);
}

TEST(FramedSerialMachines, NoiseIsCountedAndTheFailingByteIsNotRescanned) {
  Bytes line = {0x55, 0x16, 0x10, 0x7F};
  Bytes frame = Framed({9, 8});
  line.insert(line.end(), frame.begin(), frame.end());
  TFrameReceiver receiver;
  auto got = Receive(receiver, line, 64, TCMOFramingParms());
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].result, kSerialFrameEnd);
  EXPECT_EQ(got[0].bytes, (Bytes{9, 8}));
  EXPECT_EQ(receiver.fDiscarded, 4u);  // 1 for 0x55, then 3 for SYN DLE 0x7F
}

TEST(FramedSerialMachines, EscapesCRCErrorsMarkedBytesAndNoHeader) {
  TCMOFramingParms framing;
  // Escape and an ordinary byte: both dropped; reception goes on. The CRC covers what was kept.
  Bytes kept = {1, 3};
  Bytes line = {0x16, 0x10, 0x02, 1, 0x10, 0x41, 3, 0x10, 0x03};
  Bytes checked = kept;
  checked.push_back(0x03);
  unsigned crc = CRCOf(checked);
  line.push_back(static_cast<unsigned char>(crc));
  line.push_back(static_cast<unsigned char>(crc >> 8));
  TFrameReceiver receiver;
  auto got = Receive(receiver, line, 64, framing);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].bytes, kept);
  EXPECT_EQ(got[0].result, kSerialFrameEnd);

  // A wrong CRC: -18004, then the next frame still arrives.
  Bytes bad = Framed({5, 6});
  bad[bad.size() - 1] ^= 0x01;
  Bytes good = Framed({7});
  bad.insert(bad.end(), good.begin(), good.end());
  TFrameReceiver second;
  got = Receive(second, bad, 64, framing);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].result, kSerErrBadFrameCRC);
  EXPECT_EQ(got[1].result, kSerialFrameEnd);
  EXPECT_EQ(got[1].bytes, Bytes{7});

  // A byte received with errors inside a frame: -18003 and the frame is dropped.
  TFrameReceiver third;
  got = Receive(third, Framed({1, 2, 3}), 64, framing, {4});
  ASSERT_GE(got.size(), 1u);
  EXPECT_EQ(got[0].result, kSerErrReceiveError);
  EXPECT_EQ(third.fState, 0u);

  // Without the header the data state is where input starts.
  framing.fDoHeader = 0;
  TFrameReceiver fourth;
  const Bytes whole = Framed({4, 0x10});
  const Bytes headless(whole.begin() + 3, whole.end());
  got = Receive(fourth, headless, 64, framing);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].result, kSerialFrameEnd);
  EXPECT_EQ(got[0].bytes, (Bytes{4, 0x10}));
}

// ----- Randomised: frames, noise, escape runs, corrupted CRC bytes, random chunks and gets -----

// The hunt for a start flag over bytes between frames: the discards it counts, and whether it ends
// still hunting (state 0) without having found a start flag.
struct HuntModel {
  unsigned long state = 0;
  unsigned long discarded = 0;
  bool foundHeader = false;
  void Feed(unsigned char byte) {
    switch (state) {
      case 0:
        if (byte == kFrameSYN)
          state = 1;
        else
          ++discarded;
        break;
      case 1:
        if (byte == kFrameDLE) {
          state = 2;
        } else {
          discarded += 2;
          state = 0;
        }
        break;
      default:
        if (byte == kFrameSTX) {
          foundHeader = true;
        } else {
          discarded += 3;
        }
        state = 0;
        break;
    }
  }
};

Bytes Noise(std::mt19937& random, const Bytes& leftover, unsigned long& discards) {
  for (;;) {
    Bytes noise = leftover;
    size_t length = random() % 12;
    for (size_t i = 0; i < length; ++i) {
      unsigned pick = random() % 6;
      noise.push_back(pick == 0 ? kFrameSYN : pick == 1 ? kFrameDLE : static_cast<unsigned char>(random()));
    }
    HuntModel model;
    for (unsigned char byte : noise)
      model.Feed(byte);
    if (model.state == 0 && !model.foundHeader) {
      discards = model.discarded;
      return noise;
    }
  }
}

TEST(FramedSerialMachines, RandomFramesNoiseAndChunksMatchTheModel) {
  for (unsigned seed = 1; seed <= 12; ++seed) {
    std::mt19937 random(seed);
    Bytes line;
    std::vector<Bytes> expectedGood;  // frames in order (empty for a bad one)
    std::vector<bool> expectedBad;
    unsigned long expectedDiscards = 0;
    Bytes leftover;
    for (int f = 0; f < 60; ++f) {
      unsigned long discards = 0;
      Bytes noise = Noise(random, leftover, discards);
      expectedDiscards += discards;
      line.insert(line.end(), noise.begin() + static_cast<long>(leftover.size()), noise.end());
      leftover.clear();
      Bytes data(random() % (f % 10 == 0 ? 900 : 80));
      for (size_t i = 0; i < data.size(); ++i) {
        // Runs of escape bytes are common.
        data[i] = random() % 4 == 0 ? kFrameDLE : static_cast<unsigned char>(random());
      }
      Bytes frame = Framed(data);
      const unsigned corrupt = random() % 5;  // 0: the low CRC byte, 1: the high one, else good
      if (corrupt < 2) {
        size_t at = frame.size() - 2 + corrupt;
        frame[at] = static_cast<unsigned char>(frame[at] ^ (1u + random() % 255));
        // After a bad low byte the high byte is read as noise before the next frame.
        if (corrupt == 0) leftover.push_back(frame.back());
        expectedBad.push_back(true);
        expectedGood.push_back({});
      } else {
        expectedBad.push_back(false);
        expectedGood.push_back(data);
      }
      line.insert(line.end(), frame.begin(), frame.end());
    }
    unsigned long tail = 0;
    Bytes ending = Noise(random, leftover, tail);
    expectedDiscards += tail;
    line.insert(line.end(), ending.begin() + static_cast<long>(leftover.size()), ending.end());

    TFrameReceiver receiver;
    TCMOFramingParms framing;
    TCircleBuf input, frameRing;
    ASSERT_EQ(input.Allocate(2048, 8, 1, 0), 0);
    ASSERT_EQ(frameRing.Allocate(kFrameBufferSize), 0);
    size_t fed = 0;
    Bytes current;
    size_t index = 0;
    bool failed = false;
    while (!failed) {
      auto client = std::make_unique<Client>(1 + random() % 700);
      long result = receiver.Run(input, frameRing, &client->list, framing);
      Bytes got = client->Filled();
      current.insert(current.end(), got.begin(), got.end());
      if (result == 0) {
        if (fed == line.size()) break;
        size_t chunk = std::min<size_t>({1 + random() % 300, line.size() - fed, input.BufferSpace()});
        for (size_t i = 0; i < chunk; ++i)
          input.PutNextByte(line[fed++]);
        continue;
      }
      if (result == kSerialBufferFull) continue;
      if (index >= expectedGood.size()) {
        ADD_FAILURE() << "seed " << seed << ": more results than frames";
        break;
      }
      if (result == kSerialFrameEnd) {
        EXPECT_FALSE(expectedBad[index]) << "seed " << seed << " frame " << index;
        EXPECT_EQ(current, expectedGood[index]) << "seed " << seed << " frame " << index;
      } else {
        EXPECT_EQ(result, kSerErrBadFrameCRC) << "seed " << seed << " frame " << index;
        EXPECT_TRUE(expectedBad[index]) << "seed " << seed << " frame " << index;
      }
      failed = ::testing::Test::HasFailure();
      current.clear();
      ++index;
    }
    EXPECT_EQ(index, expectedGood.size()) << "seed " << seed;
    EXPECT_EQ(receiver.fDiscarded, expectedDiscards) << "seed " << seed;
  }
}

}  // namespace
}  // namespace framed_serial_machines_test
