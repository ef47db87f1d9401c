// The IMA conversions of the command line: their size checks and messages, empty inputs and outputs
// that cannot be written; and the peer check against ffmpeg's 'ima4' codec (adpcm_ima_qt, Debian
// package ffmpeg, which scripts/install-deps installs), which must agree byte for byte on mono AIFF-C
// streams and on single blocks. The two differ on purpose elsewhere: ffmpeg reads every block's header
// and refuses step indexes above 88.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "cards-sound/sound/IMAADPCM.h"
#include "tool/IMAConversions.h"
#include "tests/support/AiffChunks.h"
#include "tool/WholeFiles.h"

namespace {

using Bytes = std::vector<unsigned char>;

class IMAConversionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gIMACodecHooks = {ExpandIMAStream, CompressIMAStream};  // as the program installs them
    fDirectory = ::testing::TempDir() + "ima-" + std::to_string(getpid());
    ASSERT_EQ(std::system(("mkdir -p " + fDirectory).c_str()), 0);
  }
  void TearDown() override {
    gIMACodecHooks = {};
    std::system(("rm -rf " + fDirectory).c_str());
  }

  std::string Path(const std::string& name) const { return fDirectory + "/" + name; }
  void Write(const std::string& name, const Bytes& bytes) const {
    std::ofstream(Path(name), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  Bytes Read(const std::string& name) const {
    std::ifstream in(Path(name), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::string s = text.str();
    return Bytes(s.begin(), s.end());
  }
  // Runs a conversion and answers its status and what it wrote on standard error.
  template <typename Run>
  static std::pair<int, std::string> Captured(Run run) {
    testing::internal::CaptureStderr();
    int status = run();
    return {status, testing::internal::GetCapturedStderr()};
  }
  // Runs ffmpeg quietly in the directory; its exit status.
  int FFmpeg(const std::string& arguments) const {
    return std::system(("cd " + fDirectory + " && ffmpeg -nostdin -v error -y " + arguments).c_str());
  }

  std::string fDirectory;
};

// 16-bit big-endian samples: silence, a tone loud enough to clip, seeded noise, and steps.
Bytes TestSignal(size_t blocks) {
  std::mt19937 random(20261214);
  std::uniform_int_distribution<int> noise(-2500, 2500);
  Bytes bytes;
  for (size_t k = 0; k < blocks * 64; ++k) {
    long value = 0;
    size_t part = (k / 1500) % 4;
    if (part == 1) value = static_cast<long>((k % 100) < 50 ? 40000 : -40000) + noise(random);
    if (part == 2) value = noise(random) * 10;
    if (part == 3) value = (k % 300) < 150 ? 32767 : -32768;
    value = value < -32768 ? -32768 : value > 32767 ? 32767 : value;
    bytes.push_back(static_cast<unsigned char>(static_cast<uint16_t>(value) >> 8));
    bytes.push_back(static_cast<unsigned char>(value));
  }
  return bytes;
}


TEST_F(IMAConversionsTest, SizesAreCheckedWithTheirMessages) {
  Write("35.ima", Bytes(35, 0));
  Write("100.raw", Bytes(100, 0));
  std::string missing = Path("missing");
  auto expand = Captured([&] { return RunIMAExpand(Path("35.ima").c_str(), Path("out").c_str()); });
  EXPECT_EQ(expand.first, 1);
  EXPECT_EQ(expand.second, "veltorscript: " + Path("35.ima") + " is not a run of IMA blocks\n");
  auto compress = Captured([&] { return RunIMACompress(Path("100.raw").c_str(), Path("out").c_str()); });
  EXPECT_EQ(compress.first, 1);
  EXPECT_EQ(compress.second, "veltorscript: " + Path("100.raw") + " is not whole blocks of 16-bit samples\n");
  auto unreadable = Captured([&] { return RunIMAExpand(missing.c_str(), Path("out").c_str()); });
  EXPECT_EQ(unreadable.first, 1);
  EXPECT_EQ(unreadable.second, "veltorscript: " + missing + " is not a run of IMA blocks\n");
  EXPECT_EQ(access(Path("out").c_str(), F_OK), -1);  // nothing was created
}

TEST_F(IMAConversionsTest, ReadWholeReadsToTheEnd) {
  Bytes large(200003);
  for (size_t k = 0; k < large.size(); ++k)
    large[k] = static_cast<unsigned char>(k * 7);
  Write("large", large);
  size_t length = 1;
  TWholeFile data(ReadWhole(Path("large").c_str(), &length));
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(Bytes(data.get(), data.get() + length), large);
  data.reset(ReadWhole("/dev/null", &length));
  EXPECT_NE(data, nullptr);
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(ReadWhole(fDirectory.c_str(), &length), nullptr);  // a directory cannot be read
  EXPECT_EQ(ReadWhole(Path("missing").c_str(), &length), nullptr);
  EXPECT_EQ(length, 0u);
}

TEST_F(IMAConversionsTest, EmptyInputsGiveEmptyOutputs) {
  Write("empty", {});
  EXPECT_EQ(RunIMAExpand(Path("empty").c_str(), Path("expanded").c_str()), 0);
  EXPECT_EQ(RunIMACompress(Path("empty").c_str(), Path("compressed").c_str()), 0);
  EXPECT_EQ(access(Path("expanded").c_str(), F_OK), 0);
  EXPECT_TRUE(Read("expanded").empty());
  EXPECT_TRUE(Read("compressed").empty());
}

TEST_F(IMAConversionsTest, OutputsThatCannotBeWrittenGiveStatus1WithoutAMessage) {
  Write("one.ima", Bytes(34, 0));
  Write("one.raw", Bytes(128, 0));
  for (const std::string& output : {Path("no/such/directory"), std::string("/dev/full")}) {
    auto expand = Captured([&] { return RunIMAExpand(Path("one.ima").c_str(), output.c_str()); });
    EXPECT_EQ(expand.first, 1) << output;
    EXPECT_EQ(expand.second, "") << output;
    auto compress = Captured([&] { return RunIMACompress(Path("one.raw").c_str(), output.c_str()); });
    EXPECT_EQ(compress.first, 1) << output;
    EXPECT_EQ(compress.second, "") << output;
  }
}

TEST_F(IMAConversionsTest, ExpandingWhatWasCompressed) {
  Bytes signal = TestSignal(20);
  Write("in.raw", signal);
  ASSERT_EQ(RunIMACompress(Path("in.raw").c_str(), Path("out.ima").c_str()), 0);
  ASSERT_EQ(Read("out.ima").size(), 20u * 34);
  ASSERT_EQ(RunIMAExpand(Path("out.ima").c_str(), Path("back.raw").c_str()), 0);
  EXPECT_EQ(Read("back.raw").size(), signal.size());
}

TEST_F(IMAConversionsTest, FFmpegsIma4CodecAgreesByteForByte) {
  ASSERT_EQ(std::system("command -v ffmpeg >/dev/null"), 0)
      << "ffmpeg is missing: scripts/install-deps installs the Debian package ffmpeg";
  Bytes signal = TestSignal(400);
  Write("in.raw", signal);
  ASSERT_EQ(FFmpeg("-f s16be -ar 22050 -ac 1 -i in.raw -c:a adpcm_ima_qt out.aiff"), 0);
  ASSERT_EQ(RunIMACompress(Path("in.raw").c_str(), Path("ours.ima").c_str()), 0);
  Bytes theirs = SoundData(Read("out.aiff"));
  ASSERT_EQ(theirs.size(), 400u * 34);
  EXPECT_TRUE(theirs == Read("ours.ima"));

  ASSERT_EQ(FFmpeg("-i out.aiff -f s16be -c:a pcm_s16be dec.raw"), 0);
  ASSERT_EQ(RunIMAExpand(Path("ours.ima").c_str(), Path("ours.raw").c_str()), 0);
  Bytes decoded = Read("dec.raw");
  ASSERT_EQ(decoded.size(), signal.size());
  EXPECT_TRUE(decoded == Read("ours.raw"));

  // Blocks of seeded random bytes with every header index up to 88, put in place of the blocks of a
  // file of that many. ffmpeg reads each block's header; so does a call per block here, with the state
  // carried from call to call: the same rule decides each time whether the header resynchronises.
  constexpr int kBlocks = 89 * 3;
  ASSERT_EQ(FFmpeg("-f s16be -ar 22050 -ac 1 -i in.raw -frames:a " + std::to_string(kBlocks) +
                   " -c:a adpcm_ima_qt blocks.aiff"),
            0);
  Bytes file = Read("blocks.aiff");
  long at = SoundDataOffset(file);
  ASSERT_GT(at, 0);
  ASSERT_EQ(SoundData(file).size(), kBlocks * 34u);
  std::mt19937 random(88);
  Bytes blocks(kBlocks * 34);
  for (int k = 0; k < kBlocks; ++k) {
    for (int b = 0; b < 34; ++b)
      blocks[k * 34 + b] = static_cast<unsigned char>(random());
    unsigned char& low = blocks[k * 34 + 1];
    low = static_cast<unsigned char>((low & 0x80) | (k % 89));
  }
  std::copy(blocks.begin(), blocks.end(), file.begin() + at);
  Write("blocks.aiff", file);
  ASSERT_EQ(FFmpeg("-i blocks.aiff -f s16be -c:a pcm_s16be blocks.raw"), 0);
  Bytes theirBlocks = Read("blocks.raw");
  ASSERT_EQ(theirBlocks.size(), kBlocks * 128u);
  IMAState state;
  Bytes ours(128);
  for (int k = 0; k < kBlocks; ++k) {
    ExpandIMA(reinterpret_cast<const signed char*>(blocks.data() + k * 34), ours.data(), &state, 1, 1,
              kIMALin16Mono);
    EXPECT_TRUE(Bytes(theirBlocks.begin() + k * 128, theirBlocks.begin() + (k + 1) * 128) == ours)
        << "block " << k << ", header index " << k % 89;
  }
}

}  // namespace
