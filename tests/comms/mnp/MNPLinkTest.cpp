// The MNP tool against a model of its peer. The tool drives one side of a pseudo-terminal pair in a
// booted world; the test, on the other side, frames and unframes the link's frames itself and answers
// as a peer built from the frame tables would: link requests, transfers with their sequence numbers,
// acknowledgements with credit, and disconnects. The model loses, damages and reorders frames at
// random (from a fixed seed) while data flow both ways.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <deque>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "base/CRC16.h"
#include "comms/mnp/MNPTool.h"
#include "kernel/UserTime.h"
#include "tests/comms/mnp/FramedOnTheLine.h"
#include "tests/comms/mnp/TextLikeData.h"
#include "tests/comms/serial/SerialToolClient.h"
#include "tests/support/PtySerialChip.h"

namespace mnp_link_test {
namespace {

using namespace serial_tool_client;
using pty_serial_chip::NewOpenedPtyChip;
using pty_serial_chip::NewPtyChip;
using pty_serial_chip::TPtySerialChip;

void Pause() {
  Sleep(loopback_tool::kLoopTick / 8);
}

// The peer's side of the line: frames out, frames in (those with a good check only).
class Line {
 public:
  // The line does not block: a full pseudo-terminal would stop the whole world, whose tool drains it.
  explicit Line(int fd) : fFd(fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

  void Write(const Bytes& bytes) {
    fOut.insert(fOut.end(), bytes.begin(), bytes.end());
    Flush();
  }
  void Flush() {
    while (!fOut.empty()) {
      ssize_t n = write(fFd, fOut.data(), fOut.size());
      if (n <= 0) break;
      fOut.erase(fOut.begin(), fOut.begin() + n);
    }
  }
  void Send(const Bytes& frame) { Write(FramedOnTheLine(frame)); }

  // Reads what has arrived and unframes it.
  void Pump() {
    Flush();
    pollfd ready{fFd, POLLIN, 0};
    while (poll(&ready, 1, 0) > 0) {
      uint8_t buffer[1024];
      ssize_t n = read(fFd, buffer, sizeof buffer);
      if (n <= 0) break;
      for (ssize_t i = 0; i < n; ++i)
        Take(buffer[i]);
    }
  }
  bool Next(Bytes& frame) {
    if (fFrames.empty()) return false;
    frame = fFrames.front();
    fFrames.pop_front();
    return true;
  }
  // Waits for the next good frame (the world runs meanwhile).
  bool WaitFrame(Bytes& frame, int turns = 400) {
    for (int turn = 0; turn < turns; ++turn) {
      Pump();
      if (Next(frame)) return true;
      Pause();
    }
    return false;
  }

 private:
  void Take(uint8_t byte) {
    switch (fState) {
      case 0:
        fState = byte == 0x16 ? 1 : 0;
        break;
      case 1:
        fState = byte == 0x10 ? 2 : (byte == 0x16 ? 1 : 0);
        break;
      case 2:
        fState = byte == 0x02 ? 3 : 0;
        fData.clear();
        break;
      case 3:
        if (byte == 0x10) {
          fState = 4;
        } else {
          fData.push_back(byte);
        }
        break;
      case 4:
        if (byte == 0x10) {
          fData.push_back(0x10);
          fState = 3;
        } else if (byte == 0x03) {
          fState = 5;
        } else {
          fState = 0;
        }
        break;
      case 5:
        fLow = byte;
        fState = 6;
        break;
      default: {
        TCRC16 crc;
        crc.Reset();
        for (uint8_t b : fData)
          crc.ComputeCRC(b);
        crc.ComputeCRC(0x03);
        if ((crc.value & 0xFFFF) == static_cast<unsigned long>(fLow | (byte << 8))) fFrames.push_back(fData);
        fState = 0;
        break;
      }
    }
  }

  int fFd;
  int fState = 0;
  uint8_t fLow = 0;
  Bytes fData;
  Bytes fOut;
  std::deque<Bytes> fFrames;
};

const Bytes kDefaultLR = {0x20, 0x01, 0x02, 0x01, 0x06, 0x01, 0x00, 0x00, 0x00, 0x00, 0xFF,
                          0x02, 0x01, 0x02, 0x03, 0x01, 0x08, 0x04, 0x02, 0x40, 0x00, 0x08,
                          0x01, 0x03, 0x09, 0x01, 0x01, 0x0E, 0x04, 0x03, 0x04, 0x00, 0xFA};

// The model's LR: class 2, window 4 (or the one given), N401 64, fixed fields with the 256-byte offer,
// no compression.
Bytes ModelLR(const Bytes& extra = {}, uint8_t window = 4) {
  Bytes frame = {0x00, 0x01, 0x02, 0x01, 0x06,   0x01, 0x00, 0x00, 0x00, 0x00, 0xFF, 0x02,
                 0x01, 0x02, 0x03, 0x01, window, 0x04, 0x02, 0x40, 0x00, 0x08, 0x01, 0x03};
  frame.insert(frame.end(), extra.begin(), extra.end());
  frame[0] = static_cast<uint8_t>(frame.size() - 1);
  return frame;
}

// The model's compressor: the link's own coders, both directions in one block as a peer keeps them.
struct ModelCoder {
  explicit ModelCoder(unsigned long kind) : kind(kind) {
    if (kind == kMNPCompressClass5) {
      EXPECT_EQ(MNPC5Open(&class5), 0);
      MNPC5Init(class5, Coded, Decoded, this);
    } else if (kind == kMNPCompressV42bis) {
      EXPECT_EQ(V42CreateCompressVars(&v42), 0);
      EXPECT_EQ(V42InitCompress(v42, kV42BothDirections, 1024, 250, Coded, Decoded, this), 0);
    }
  }
  ~ModelCoder() {
    if (class5 != nullptr) MNPC5Close(class5);
    if (v42 != nullptr) V42DisposeCompressVars(v42);
  }
  ModelCoder(const ModelCoder&) = delete;
  ModelCoder& operator=(const ModelCoder&) = delete;

  static void Coded(void* context, uint8_t byte) { static_cast<ModelCoder*>(context)->coded.push_back(byte); }
  static void Decoded(void* context, uint8_t byte) {
    static_cast<ModelCoder*>(context)->decoded.push_back(byte);
  }

  // The client's bytes as they go on the line, with a flush after each piece of `piece` bytes.
  Bytes Encode(const Bytes& data, size_t piece) {
    coded.clear();
    for (size_t at = 0; at < data.size(); ++at) {
      if (class5 != nullptr) {
        MNPC5CompressHook(class5, data[at]);
      } else if (v42 != nullptr) {
        BTEncode(v42, data[at]);
      } else {
        coded.push_back(data[at]);
      }
      if ((at + 1) % piece == 0 || at + 1 == data.size()) {
        if (class5 != nullptr) MNPC5FlushHook(class5, 0);
        if (v42 != nullptr) BTFlush(v42);
      }
    }
    return coded;
  }
  // Received LT data into client bytes; false once the decoder refuses them.
  bool Decode(const Bytes& data) {
    for (uint8_t byte : data) {
      long result = 0;
      if (class5 != nullptr) {
        result = MNPC5DecompressHook(class5, byte);
      } else if (v42 != nullptr) {
        result = BTDecode(v42, byte);
      } else {
        decoded.push_back(byte);
      }
      if (result != 0) return false;
    }
    return true;
  }

  unsigned long kind;
  TMNPClass5Vars* class5 = nullptr;
  TCompressVars* v42 = nullptr;
  Bytes coded, decoded;
};

// The model's link state and its lossy habits.
struct Model {
  explicit Model(Line& line, unsigned seed) : line(line), random(seed) {}

  Line& line;
  std::mt19937 random;
  int dropPercent = 0;     // outgoing frames lost
  int damagePercent = 0;   // outgoing frames damaged on the line
  int reorderPercent = 0;  // outgoing frames held back behind the next one
  int inLossPercent = 0;   // incoming frames lost
  std::vector<Bytes> held;

  // Receiving.
  uint8_t vr = 0;
  bool duplicate = false;
  int nackQuiet = 0;
  Bytes received;
  // Sending.
  Bytes toSend;
  size_t acked = 0;  // bytes of toSend acknowledged
  uint8_t a = 1;     // oldest unacknowledged N(S)
  uint8_t next = 1;  // next N(S) to send
  std::deque<std::pair<uint8_t, Bytes>> outstanding;
  size_t offset = 0;  // bytes of toSend put into LTs
  uint8_t credit = 0;
  int idle = 0;
  int repeatedLTs = 0;        // LTs received that were not the next one
  std::vector<Bytes> others;  // frames that were neither LT nor LA

  bool Chance(int percent) { return percent > 0 && static_cast<int>(random() % 100) < percent; }

  void Send(const Bytes& frame) {
    if (Chance(dropPercent)) return;
    Bytes line_bytes = FramedOnTheLine(frame);
    if (Chance(damagePercent)) line_bytes[3 + random() % (line_bytes.size() - 5)] ^= 0x5A;
    if (Chance(reorderPercent) && held.empty()) {
      held.push_back(line_bytes);
      return;
    }
    line.Write(line_bytes);
    for (const Bytes& late : held)
      line.Write(late);
    held.clear();
  }

  void SendLA() { Send({0x03, 0x05, vr, 4}); }

  void SendLTs() {
    while (outstanding.size() < std::min<size_t>(credit, 4) && offset < toSend.size()) {
      const size_t size = std::min<size_t>(1 + random() % 256, toSend.size() - offset);
      Bytes data(toSend.begin() + static_cast<long>(offset),
                 toSend.begin() + static_cast<long>(offset + size));
      offset += size;
      outstanding.emplace_back(next, data);
      Bytes frame = {0x02, 0x04, next};
      frame.insert(frame.end(), data.begin(), data.end());
      Send(frame);
      ++next;
    }
  }

  void ResendAll() {
    for (const auto& [ns, data] : outstanding) {
      Bytes frame = {0x02, 0x04, ns};
      frame.insert(frame.end(), data.begin(), data.end());
      Send(frame);
    }
  }

  // Handles the frames that have arrived; then sends what the window allows.
  void Run() {
    line.Pump();
    Bytes frame;
    bool progress = false;
    while (line.Next(frame)) {
      if (Chance(inLossPercent)) continue;
      if (frame.size() >= 3 && frame[1] == kMNPFrameLT) {
        // The receiving rules of the link: accept the next LT, drop one copy of the last silently, and
        // answer anything else with an LA no more often than the back-off allows.
        if (frame[2] == static_cast<uint8_t>(vr + 1)) {
          ++vr;
          duplicate = false;
          received.insert(received.end(), frame.begin() + 3, frame.end());
          SendLA();
        } else if (frame[2] == vr && !duplicate) {
          ++repeatedLTs;
          duplicate = true;
        } else if (++repeatedLTs, nackQuiet == 0) {
          duplicate = false;
          nackQuiet = 40;
          SendLA();
        }
      } else if (frame.size() >= 4 && frame[1] == kMNPFrameLA) {
        const uint8_t nr = frame[2];
        credit = frame[3];
        const uint8_t n = static_cast<uint8_t>(nr + 1 - a);
        if (n != 0 && n <= outstanding.size()) {
          for (uint8_t i = 0; i < n; ++i) {
            acked += outstanding.front().second.size();
            outstanding.pop_front();
          }
          a = static_cast<uint8_t>(nr + 1);
          progress = true;
        } else if (n == 0 && !outstanding.empty()) {
          ResendAll();
        }
      } else {
        others.push_back(frame);
      }
    }
    if (nackQuiet > 0) --nackQuiet;
    if (progress || outstanding.empty()) {
      idle = 0;
    } else if (++idle > 160) {
      idle = 0;
      ResendAll();
    }
    SendLTs();
  }
};

Bytes Pattern(size_t size, unsigned seed) {
  std::mt19937 random(seed);
  Bytes data(size);
  for (uint8_t& byte : data)
    byte = static_cast<uint8_t>(random() % 5 == 0 ? 0x10 : random());
  return data;
}

// The chip of the world that runs, for tests that stall its transmitter.
TPtySerialChip* gChip = nullptr;

// Runs `body` in a booted world with an opened and bound MNP tool on a pseudo-terminal.
void RunMNP(void (*body)(ToolClient& client, Line& line)) {
  static void (*gBody)(ToolClient&, Line&);
  gBody = body;
  EXPECT_TRUE(WorldPassed(RunBootedTest([] {
    KernelCheck(InitSerialChipRegistry() == 0, "registry");
    TPtySerialChip* chip = NewOpenedPtyChip(false);
    if (chip == nullptr) return;
    KernelCheck(GetSerialChipRegistry()->Register(chip, kHWLocExternalSerial) == 0, "registered");
    gChip = chip;
    ToolClient client(StartTool<TMNP>("mnps"));
    client.Send("open", TCommToolOpenRequest(), kCommToolControlRequestType);
    client.Send("bind", TCommToolBindRequest(), kCommToolControlRequestType);
    client.Drain();
    TCMOSerialBitRate rate;
    rate.fBitsPerSecond = 230400;
    KernelCheck(Manage(client, &rate, "sbps") == 0, "line speed");
    TCMOMNPDataRate lineRate;
    lineRate.fDataRate = 38400;
    KernelCheck(Manage(client, &lineRate, "eter") == 0, "line rate");
    Line line(chip->PeerFd());
    gBody(client, line);
    client.Control("close", kCommToolClose);
    client.Drain();
    GetSerialChipRegistry()->UnRegister(chip);
    gChip = nullptr;
    chip->TProtocol::Delete();
  })));
}

TCMOMNPStatistics Statistics(ToolClient& client) {
  TCMOMNPStatistics stats;
  EXPECT_EQ(Manage(client, &stats, "mnps", kOptionOpGetCurrent), 0);
  return stats;
}

// Waits until the tool's statistic `which` reaches `count`.
bool WaitStatistic(ToolClient& client, MNPStatistic which, unsigned long count) {
  for (int turn = 0; turn < 400; ++turn) {
    if (Statistics(client).fCounters[which] >= count) return true;
    Pause();
  }
  return false;
}

// Waits for the tool's next LT, letting the LAs of its timers go by.
bool WaitTransfer(Line& line, Bytes& lt) {
  for (int frames = 0; frames < 20 && line.WaitFrame(lt); ++frames)
    if (lt.size() >= 2 && lt[1] == kMNPFrameLT) return true;
  return false;
}

// An LT with fixed fields.
Bytes TransferFrame(uint8_t ns, const Bytes& data) {
  Bytes frame = {0x02, 0x04, ns};
  frame.insert(frame.end(), data.begin(), data.end());
  return frame;
}

// Connects the tool as originator against the model's LR; answers whether it came up.
bool ConnectToModel(ToolClient& client, Line& line, const std::string& name, const Bytes& extra = {},
                    uint8_t window = 4) {
  client.Send(name, TCommToolConnectRequest(kCommToolConnect), kCommToolControlRequestType);
  Bytes lr;
  if (!line.WaitFrame(lr)) return false;
  EXPECT_EQ(lr, kDefaultLR);
  line.Send(ModelLR(extra, window));
  Bytes la;
  EXPECT_TRUE(line.WaitFrame(la));
  EXPECT_EQ(la, (Bytes{0x03, 0x05, 0x00, window})) << "the first LA: N(R) 0, credit of the window";
  client.Drain();
  return Lines(client).back() == name + ": 0/40/0";
}

// Waits for the tool's LD, letting any LA or LT go by.
Bytes WaitLD(Line& line) {
  Bytes frame;
  while (line.WaitFrame(frame))
    if (frame.size() >= 2 && frame[1] == kMNPFrameLD) return frame;
  return {};
}

Bytes TextLike(size_t size, unsigned seed) {
  return TextLikeData(size, seed);
}

// The model's lossy line: frames lost, damaged and reordered both ways.
void MakeLossy(Model& model) {
  model.dropPercent = 4;
  model.damagePercent = 3;
  model.reorderPercent = 3;
  model.inLossPercent = 4;
}

// Moves `ours` from the connected tool to the model and `theirs` from the model to the tool at once, in
// client pieces of `piece` bytes, through the model's coder; checks both arrive whole and answers the
// tool's statistics.
TCMOMNPStatistics MoveDataBothWays(ToolClient& client, Line& line, Model& model, ModelCoder& coder,
                                   const Bytes& ours, const Bytes& theirs, size_t piece) {
  model.toSend = coder.Encode(theirs, piece);
  model.credit = 4;
  Transfers transfers;
  for (size_t at = 0; at < ours.size(); at += piece)
    transfers.Put(client, "put",
                  Bytes(ours.begin() + static_cast<long>(at), ours.begin() + static_cast<long>(at + piece)));
  std::vector<Buffer*> gets;
  for (size_t at = 0; at < theirs.size(); at += piece)
    gets.push_back(&transfers.Get(client, "get", piece));
  const size_t requests = ours.size() / piece + theirs.size() / piece;
  size_t done = 0;
  // A stall detector: the transfer fails once nothing has moved for far longer than any resend takes
  // (the model resends after 160 idle turns, the tool after a few seconds).
  size_t progress = 0;
  for (int still = 0; still < 6000; ++still) {
    const size_t before = progress;
    model.Run();
    client.Collect();
    if (coder.decoded.size() < ours.size()) {
      Bytes fresh(model.received.begin() + static_cast<long>(done), model.received.end());
      EXPECT_TRUE(coder.Decode(fresh)) << "the model's decoder refused the tool's LT data";
      done = model.received.size();
    }
    if (coder.decoded.size() >= ours.size() && model.acked == model.toSend.size() &&
        client.fRecord.size() >= requests)
      break;
    progress = model.received.size() + model.acked + client.fRecord.size();
    if (progress != before) still = 0;
    Pause();
  }
  EXPECT_EQ(coder.decoded.size(), ours.size())
      << "model: V(R) " << int(model.vr) << ", acknowledged " << model.acked << " of " << model.toSend.size()
      << ", answers " << client.fRecord.size() << " of " << requests
      << (client.fRecord.empty() ? std::string() : ", last " + client.fRecord.back());
  EXPECT_TRUE(coder.decoded == ours) << "the tool's data reached the model whole";
  EXPECT_EQ(model.acked, model.toSend.size());
  Bytes got;
  for (Buffer* get : gets)
    got.insert(got.end(), get->storage.begin(), get->storage.end());
  EXPECT_TRUE(got == theirs) << "the model's data reached the client whole";
  const std::string put = "put: 0/40/" + std::to_string(piece), get = "get: 0/48/" + std::to_string(piece);
  for (const std::string& text : Lines(client)) {
    if (text.rfind("put", 0) == 0 || text.rfind("get", 0) == 0) {
      EXPECT_TRUE(text == put || text == get) << text;
    }
  }
  TCMOMNPStatistics stats;
  EXPECT_EQ(Manage(client, &stats, "mnps", kOptionOpGetCurrent), 0);
  EXPECT_EQ(stats.fCounters[kMNPStatToCompressor], ours.size());
  EXPECT_EQ(stats.fCounters[kMNPStatLTBytesSent], stats.fCounters[kMNPStatFromCompressor]);
  EXPECT_EQ(stats.fCounters[kMNPStatDelivered], theirs.size());
  return stats;
}

TEST(MNPLink, ModelCarriesDataBothWaysThroughLossDamageAndReordering) {
  RunMNP([](ToolClient& client, Line& line) {
    ASSERT_TRUE(ConnectToModel(client, line, "connect"));
    TCMOMNPDebugConnect link;
    EXPECT_EQ(Manage(client, &link, "mdct", kOptionOpGetCurrent), 0);
    EXPECT_EQ(link.fBytes[3], 4) << "the negotiated window";
    EXPECT_EQ(link.fMaxData, 64u);
    Model model(line, 115);
    MakeLossy(model);
    ModelCoder coder(kMNPCompressNone);
    const TCMOMNPStatistics stats =
        MoveDataBothWays(client, line, model, coder, Pattern(16000, 2), Pattern(16000, 1), 1000);
    EXPECT_GT(stats.fCounters[kMNPStatLTsResent], 0u) << "losses made the tool resend";
    EXPECT_GT(stats.fCounters[kMNPStatDamagedFrames], 0u);
    EXPECT_EQ(stats.fCounters[kMNPStatLTBytesSent], 16000u);

    // A disconnect sends an LD with the user reason.
    client.Control("disconnect", kCommToolDisconnect);
    const Bytes ld = WaitLD(line);
    EXPECT_EQ(ld, (Bytes{0x07, 0x02, 0x01, 0x01, 0xFF, 0x02, 0x01, 0x00}));
    client.Drain();
    EXPECT_EQ(Lines(client).back(), "disconnect: 0/32");
  });
}

// Compression against the model: the model's LR offers one kind, both sides code their data with it.
TEST(MNPLink, ModelCarriesCompressedDataBothWaysThroughLoss) {
  static const struct {
    const char* name;
    unsigned long compression;
    Bytes field;
  } kinds[] = {
      {"class 5", kMNPCompressClass5, {0x09, 0x01, 0x01}},
      {"V.42bis", kMNPCompressV42bis, {0x0E, 0x04, 0x03, 0x04, 0x00, 0xFA}},
  };
  static size_t gKind;
  for (gKind = 0; gKind < std::size(kinds); ++gKind) {
    SCOPED_TRACE(kinds[gKind].name);
    RunMNP([](ToolClient& client, Line& line) {
      const auto& kind = kinds[gKind];
      ASSERT_TRUE(ConnectToModel(client, line, "connect", kind.field));
      Model model(line, 7 + static_cast<unsigned>(gKind));
      MakeLossy(model);
      ModelCoder coder(kind.compression);
      const Bytes ours = TextLike(32000, 3), theirs = TextLike(32000, 4);
      const TCMOMNPStatistics stats = MoveDataBothWays(client, line, model, coder, ours, theirs, 1000);
      EXPECT_LT(stats.fCounters[kMNPStatFromCompressor], ours.size()) << "the tool's data were compressed";
      EXPECT_LT(model.toSend.size(), theirs.size());
      EXPECT_GT(stats.fCounters[kMNPStatLTsResent], 0u);
    });
  }
}

// A late LA asks for a resend from LT 1 while LT 2 is on the line for the first time; the LA that
// follows acknowledges LT 1, which ends the resend with the send point just past it, on LT 2. Once LT 2
// has gone out and is acknowledged, the next client data still go out.
TEST(MNPLink, AnAcknowledgementThatEndsAResendDuringAFirstSendLetsSendingGoOn) {
  RunMNP([](ToolClient& client, Line& line) {
    ASSERT_TRUE(ConnectToModel(client, line, "connect"));
    Transfers transfers;
    const unsigned long sent = Statistics(client).fCounters[kMNPStatFramesSent];
    transfers.Put(client, "first", Bytes(10, 'a'));
    Bytes lt;
    ASSERT_TRUE(WaitTransfer(line, lt));
    EXPECT_EQ(lt, TransferFrame(1, Bytes(10, 'a')));
    ASSERT_TRUE(WaitStatistic(client, kMNPStatFramesSent, sent + 1));

    gChip->HoldOutput(true);
    transfers.Put(client, "second", Bytes(40, 'b'));
    const unsigned long received = Statistics(client).fCounters[kMNPStatFramesReceived];
    line.Send({0x03, 0x05, 0x00, 0x04});
    line.Send({0x03, 0x05, 0x01, 0x04});
    ASSERT_TRUE(WaitStatistic(client, kMNPStatFramesReceived, received + 2));
    gChip->HoldOutput(false);
    ASSERT_TRUE(WaitTransfer(line, lt));
    EXPECT_EQ(lt, TransferFrame(2, Bytes(40, 'b')));
    line.Send({0x03, 0x05, 0x02, 0x04});

    transfers.Put(client, "third", Bytes(10, 'c'));
    ASSERT_TRUE(WaitTransfer(line, lt)) << "the send point was left on the acknowledged LT";
    EXPECT_EQ(lt, TransferFrame(3, Bytes(10, 'c')));
    client.Drain();
    EXPECT_EQ(Lines(client).back(), "third: 0/40/10");
  });
}

// Each LA that asks for the same LT again counts one resend in a row, not two: ten such LAs are each
// answered with the LT, and the eleventh ends the link with LD reason 4 and -20003.
TEST(MNPLink, ResendsAskedByAcknowledgementsCountOnceEach) {
  RunMNP([](ToolClient& client, Line& line) {
    ASSERT_TRUE(ConnectToModel(client, line, "connect"));
    Transfers transfers;
    transfers.Put(client, "put", Bytes(10, 'a'));
    Bytes lt;
    ASSERT_TRUE(WaitTransfer(line, lt));
    EXPECT_EQ(lt, TransferFrame(1, Bytes(10, 'a')));
    transfers.Get(client, "get", 10);
    for (int ask = 1; ask <= 10; ++ask) {
      line.Send({0x03, 0x05, 0x00, 0x04});
      ASSERT_TRUE(WaitTransfer(line, lt)) << "ask " << ask;
      EXPECT_EQ(lt, TransferFrame(1, Bytes(10, 'a'))) << "ask " << ask;
    }
    line.Send({0x03, 0x05, 0x00, 0x04});
    EXPECT_EQ(WaitLD(line), (Bytes{0x07, 0x02, 0x01, 0x01, 0x04, 0x02, 0x01, 0x00}));
    client.Drain();
    EXPECT_EQ(Lines(client).back(), "get: -20003/48/0");
  });
}

// A connect that carries 'mnpc' and 'ctci' hears what the link settled: the type chosen, with status
// byte 0xFF when the negotiation succeeded and 0 when it failed, and the connection information with the
// line rate counted half as high again on a compressed link.
TEST(MNPLink, AConnectsOptionsAnswerTheChosenCompressionAndTheConnectionInformation) {
  RunMNP([](ToolClient& client, Line& line) {
    static const struct {
      const char* name;
      unsigned long offered;
      Bytes field;
      unsigned long selected;
      bool connects;
      unsigned long rate;
    } cases[] = {
        {"class 5 chosen",
         kMNPCompressClass5 | kMNPCompressNone,
         {0x09, 0x01, 0x01},
         kMNPCompressClass5,
         true,
         57600},
        {"V.42bis chosen",
         kMNPCompressV42bis,
         {0x0E, 0x04, 0x03, 0x04, 0x00, 0xFA},
         kMNPCompressV42bis,
         true,
         57600},
        {"the peer offers nothing", kMNPCompressNone | kMNPCompressV42bis, {}, kMNPCompressNone, true, 38400},
        {"none is not acceptable", kMNPCompressClass5, {}, kMNPCompressNone, false, 0},
    };
    for (const auto& c : cases) {
      TOptionArray array;
      ASSERT_EQ(array.Init(), 0);
      TCMOMNPCompression compression;
      compression.fCompressionType = c.offered;
      compression.SetOpCode(kOptionOpSet);
      TCMOCTConnectInfo info;
      info.SetOpCode(kOptionOpGetCurrent);
      ASSERT_EQ(array.InsertOptionAt(0, &compression), 0);
      ASSERT_EQ(array.InsertOptionAt(1, &info), 0);
      TCommToolConnectRequest connect(kCommToolConnect);
      connect.fOptions.array = &array;
      connect.fOptionCount = 2;
      client.Send(c.name, connect, kCommToolControlRequestType);
      Bytes frame;
      ASSERT_TRUE(line.WaitFrame(frame)) << c.name;
      line.Send(ModelLR(c.field));
      if (c.connects) {
        ASSERT_TRUE(line.WaitFrame(frame)) << c.name;
        EXPECT_EQ(frame[1], kMNPFrameLA) << c.name;
      } else {
        EXPECT_EQ(WaitLD(line), (Bytes{0x07, 0x02, 0x01, 0x01, 0x03, 0x02, 0x01, 0x00})) << c.name;
      }
      client.Drain();
      EXPECT_EQ(Lines(client).back(), std::string(c.name) + (c.connects ? ": 0/40/0" : ": -20001/40/0"));
      const auto* answer = static_cast<const TCMOMNPCompression*>(array.OptionAt(0));
      EXPECT_EQ(answer->fCompressionType, c.selected) << c.name;
      EXPECT_EQ(static_cast<uint8_t>(answer->Status()), c.connects ? 0xFF : 0) << c.name;
      if (c.connects) {
        const auto* connected = static_cast<const TCMOCTConnectInfo*>(array.OptionAt(1));
        EXPECT_EQ(connected->Status(), 0) << c.name;
        EXPECT_EQ(Bytes(connected->fBytes, connected->fBytes + 3), (Bytes{1, 1, 0})) << c.name;
        EXPECT_EQ(connected->fSecond, c.rate) << c.name;
        client.Control("disconnect", kCommToolDisconnect);
        EXPECT_FALSE(WaitLD(line).empty());
        client.Drain();
      }
    }
  });
}

// With 'cltr' a listen that hears no link request ends with -20002 and no LD (none was owed); with
// 'citr' a link on which nothing arrives ends with -20003 and an LD with the inactivity reason, though
// the tool's own LAs keep going out.
TEST(MNPLink, AcceptorAndInactivityTimersEndTheLink) {
  RunMNP([](ToolClient& client, Line& line) {
    TCMOListenTimer listenTime;
    listenTime.fListenTime = 2;
    EXPECT_EQ(Manage(client, &listenTime, "cltr"), 0);
    client.Send("listen", TCommToolConnectRequest(kCommToolListen), kCommToolControlRequestType);
    client.Drain();
    EXPECT_EQ(Lines(client).back(), "listen: -20002/40/0");
    Bytes frame;
    EXPECT_FALSE(line.WaitFrame(frame, 40)) << "an LD went out though no frame had come";

    TCMOIdleTimer idleTime;
    idleTime.fIdleTime = 5;
    EXPECT_EQ(Manage(client, &idleTime, "citr"), 0);
    ASSERT_TRUE(ConnectToModel(client, line, "connect"));
    Transfers transfers;
    transfers.Get(client, "get", 10);
    EXPECT_EQ(WaitLD(line), (Bytes{0x07, 0x02, 0x01, 0x01, 0x05, 0x02, 0x01, 0x00}));
    client.Drain();
    EXPECT_EQ(Lines(client).back(), "get: -20003/48/0");
  });
}

TEST(MNPLink, AnswererNegotiatesTheModelsRequestAndEndsOnItsDisconnect) {
  RunMNP([](ToolClient& client, Line& line) {
    client.Send("listen", TCommToolConnectRequest(kCommToolListen), kCommToolControlRequestType);
    Pause();
    line.Send(ModelLR({0x33, 0x01, 0x00}));  // an unknown field, skipped by an answerer
    client.Drain();
    EXPECT_EQ(Lines(client).back(), "listen: 0/40/0");
    client.Send("accept", TCommToolConnectRequest(kCommToolAccept), kCommToolControlRequestType);
    Bytes lr;
    ASSERT_TRUE(line.WaitFrame(lr));
    const Bytes expected = {0x17, 0x01, 0x02, 0x01, 0x06, 0x01, 0x00, 0x00, 0x00, 0x00, 0xFF, 0x02,
                            0x01, 0x02, 0x03, 0x01, 0x04, 0x04, 0x02, 0x40, 0x00, 0x08, 0x01, 0x03};
    EXPECT_EQ(lr, expected) << "the negotiated window, N401 and fixed fields; no compression";
    line.Send({0x03, 0x05, 0x00, 0x04});
    client.Drain();
    EXPECT_EQ(Lines(client).back(), "accept: 0/40/0");

    Transfers transfers;
    Buffer& get = transfers.Get(client, "get", 5);
    line.Send({0x02, 0x04, 0x01, 'h', 'e', 'l', 'l', 'o'});
    Bytes la;
    ASSERT_TRUE(line.WaitFrame(la));
    EXPECT_EQ(la, (Bytes{0x03, 0x05, 0x01, 0x04}));
    client.Drain();
    EXPECT_EQ(Lines(client).back(), "get: 0/48/5");
    EXPECT_EQ(get.storage, (Bytes{'h', 'e', 'l', 'l', 'o'}));

    // A repeated copy of the last LT is dropped once; a second copy draws an LA.
    line.Send({0x02, 0x04, 0x01, 'h'});
    EXPECT_FALSE(line.WaitFrame(la, 4));
    line.Send({0x02, 0x04, 0x01, 'h'});
    ASSERT_TRUE(line.WaitFrame(la));
    EXPECT_EQ(la, (Bytes{0x03, 0x05, 0x01, 0x04}));

    // The peer's LD with reason 1 ends the link with -20010 and no LD goes back.
    transfers.Get(client, "waiting", 10);
    line.Send({0x07, 0x02, 0x01, 0x01, 0x01, 0x02, 0x01, 0x00});
    client.Drain();
    EXPECT_EQ(Lines(client).back(), "waiting: -20010/48/0");
    EXPECT_TRUE(WaitLD(line).empty());
  });
}

bool HasLinkDisconnect(const std::vector<Bytes>& frames) {
  for (const Bytes& frame : frames)
    if (frame.size() >= 2 && frame[1] == kMNPFrameLD) return true;
  return false;
}

bool Answered(const ToolClient& client, const std::string& name) {
  for (const std::string& line : Lines(client))
    if (line.rfind(name + ":", 0) == 0) return true;
  return false;
}

// An orderly release asked while a put is still being packed and its LTs are unacknowledged: the tool
// sends no LD and completes nothing while the model's acknowledgements are lost (it resends instead);
// once they get through, the put completes, then the link ends with the user's LD after the last
// acknowledgement and the release completes. (The release holds the control channel, so the tool's
// statistics cannot be asked meanwhile: the model counts the resends it sees.)
TEST(MNPLink, AnOrderlyReleaseWaitsForTheLastAcknowledgement) {
  RunMNP([](ToolClient& client, Line& line) {
    ASSERT_TRUE(ConnectToModel(client, line, "connect"));
    const Bytes data = Pattern(8000, 9);
    Transfers transfers;
    transfers.Put(client, "put", data);
    client.Control("release", kCommToolRelease);
    Model model(line, 21);
    model.dropPercent = 100;  // every LA the model sends is lost
    for (int turn = 0; turn < 4000 && model.repeatedLTs == 0; ++turn) {
      model.Run();
      client.Collect();
      Pause();
    }
    EXPECT_GT(model.repeatedLTs, 0) << "the unacknowledged LTs were resent";
    EXPECT_FALSE(HasLinkDisconnect(model.others)) << "an LD went out before the last acknowledgement";
    EXPECT_FALSE(Answered(client, "release"));
    EXPECT_FALSE(Answered(client, "put")) << "the window held the rest of the put";

    model.dropPercent = 0;
    for (int turn = 0; turn < 20000 && !HasLinkDisconnect(model.others); ++turn) {
      model.Run();
      client.Collect();
      Pause();
    }
    ASSERT_TRUE(HasLinkDisconnect(model.others));
    EXPECT_TRUE(model.received == data) << "every byte was acknowledged before the LD";
    EXPECT_EQ(model.others.back(), (Bytes{0x07, 0x02, 0x01, 0x01, 0xFF, 0x02, 0x01, 0x00}));
    client.Drain();
    const std::vector<std::string> lines = Lines(client);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], "put: 0/40/8000");
    EXPECT_EQ(lines.back(), "release: 0/32");
  });
}

// The last put ends a few bytes short of filling the eighth LT while the ring's other seven are still
// unacknowledged: packing stops there with the put's bytes all taken but the put not yet completed, the
// eighth LT goes out whole, and the acknowledgement of all eight frees the ring, completes the put and
// leaves a new, empty LT at the send point that nothing will fill. An orderly release asked after the
// put, or before the acknowledgement while the put was still pending, still ends the link with its LD.
TEST(MNPLink, AReleaseAfterTheLastPutEndsTheLinkWhenAnEmptyLTIsLeftAtTheSendPoint) {
  RunMNP([](ToolClient& client, Line& line) {
    for (const bool releaseFirst : {false, true}) {
      SCOPED_TRACE(releaseFirst ? "release asked before the acknowledgement" : "release asked after the put");
      ASSERT_TRUE(ConnectToModel(client, line, "connect", {}, 8));
      Transfers transfers;
      // Seven LTs of 256 bytes fill the first seven descriptors; the eighth stops 8 bytes short, its
      // next descriptor being the first, still unacknowledged.
      transfers.Put(client, "first", Pattern(7 * 256, 3));
      const Bytes last = Pattern(248, 4);
      transfers.Put(client, "last", last);
      if (releaseFirst) client.Control("release", kCommToolRelease);
      Bytes lt;
      bool eighth = false;
      for (int frames = 0; frames < 40 && !eighth && WaitTransfer(line, lt); ++frames)
        eighth = lt.size() == 3 + last.size() && lt[2] == 8;
      ASSERT_TRUE(eighth) << "the eighth LT went out with the last put's bytes";
      client.Collect();
      EXPECT_FALSE(Answered(client, "last")) << "packing stopped before the put could complete";
      line.Send({0x03, 0x05, 0x08, 0x08});
      if (!releaseFirst) {
        for (int turn = 0; turn < 400 && !Answered(client, "last"); ++turn) {
          client.Collect();
          Pause();
        }
        ASSERT_TRUE(Answered(client, "last"));
        client.Control("release", kCommToolRelease);
      }
      Bytes frame;
      Bytes ld;
      // The tool's window timer sends an LA every few seconds meanwhile: a few of them bound the wait.
      for (int frames = 0; frames < 6 && ld.empty() && line.WaitFrame(frame); ++frames) {
        if (frame.size() >= 2 && frame[1] == kMNPFrameLD) ld = frame;
        EXPECT_FALSE(frame.size() >= 2 && frame[1] == kMNPFrameLT) << "an LT went out after the last";
      }
      EXPECT_EQ(ld, (Bytes{0x07, 0x02, 0x01, 0x01, 0xFF, 0x02, 0x01, 0x00})) << "the release's LD";
      client.Drain();
      EXPECT_EQ(Lines(client).back(), "release: 0/32");
      client.fRecord.clear();
    }
  });
}

TEST(MNPLink, MalformedFramesEndTheLinkAsProtocolErrors) {
  RunMNP([](ToolClient& client, Line& line) {
    const struct {
      const char* name;
      Bytes frame;
    } cases[] = {
        {"LT whose LI runs past the frame", {0x09, 0x04, 0x01, 'a'}},
        {"LT without N(S)", {0x01, 0x04}},
        {"LT longer than the frame data size",
         [] {
           Bytes big = {0x02, 0x04, 0x01};
           big.resize(3 + 257, 'x');
           return big;
         }()},
        {"LA without its credit", {0x02, 0x05, 0x00}},
        {"unknown frame type", {0x01, 0x09}},
        {"LD whose field runs past the frame", {0x03, 0x02, 0x01, 0x04}},
        {"LI of zero", {0x00}},
    };
    int round = 0;
    for (const auto& c : cases) {
      const std::string name = "connect " + std::to_string(round++);
      ASSERT_TRUE(ConnectToModel(client, line, name)) << c.name;
      Transfers transfers;
      transfers.Get(client, "get", 10);
      line.Send(c.frame);
      const Bytes ld = WaitLD(line);
      EXPECT_EQ(ld, (Bytes{0x07, 0x02, 0x01, 0x01, 0xFE, 0x02, 0x01, 0x00})) << c.name;
      client.Drain();
      EXPECT_EQ(Lines(client).back(), "get: -20003/48/0") << c.name;
    }
  });
}

TEST(MNPLink, LinkRequestsThatFailOrGoUnanswered) {
  RunMNP([](ToolClient& client, Line& line) {
    const struct {
      const char* name;
      Bytes frame;
    } refused[] = {
        {"class 1", {0x0A, 0x01, 0x02, 0x02, 0x01, 0x01, 0x03, 0x01, 0x04, 0x04, 0x02}},
        {"field past the frame", {0x09, 0x01, 0x02, 0x02, 0x01, 0x02, 0x03, 0x04, 0x04, 0x04}},
        {"LI past the frame", {0x20, 0x01, 0x02, 0x02, 0x01, 0x02}},
        {"V.42bis with P2 5", {0x0B, 0x01, 0x02, 0x02, 0x01, 0x02, 0x0E, 0x04, 0x03, 0x04, 0x00, 0x05}},
    };
    for (const auto& c : refused) {
      client.Send("connect", TCommToolConnectRequest(kCommToolConnect), kCommToolControlRequestType);
      Bytes lr;
      ASSERT_TRUE(line.WaitFrame(lr)) << c.name;
      line.Send(c.frame);
      const Bytes ld = WaitLD(line);
      EXPECT_EQ(ld, (Bytes{0x07, 0x02, 0x01, 0x01, 0x03, 0x02, 0x01, 0x00})) << c.name;
      client.Drain();
      EXPECT_EQ(Lines(client).back(), "connect: -20001/40/0") << c.name;
    }

    // Four link requests, one per retransmission time-out, then -20006; no LD was owed.
    client.Send("unanswered", TCommToolConnectRequest(kCommToolConnect), kCommToolControlRequestType);
    int requests = 0;
    Bytes frame;
    while (line.WaitFrame(frame, 400))
      if (frame == kDefaultLR) ++requests;
    client.Drain(800);
    EXPECT_EQ(requests, 4);
    EXPECT_EQ(Lines(client).back(), "unanswered: -20006/40/0");
  });
}

}  // namespace
}  // namespace mnp_link_test
