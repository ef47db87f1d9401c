// The latency trace's lines: what a benchmark pairs to time a word from pen-up to the screen. Nothing
// else in this program reads the trace's switch, so it is set here before the first line.
#include "base/LatencyTrace.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

TEST(LatencyTraceTest, UnitsReadTogetherAfterARestPrintOneRestedLineATick) {
  setenv("VELTOR_TRACE_LATENCY", "1", 1);
  ASSERT_TRUE(LatencyTraceOn());
  testing::internal::CaptureStderr();
  LatencyTracePenUp(100);
  LatencyTraceRested(141);
  LatencyTraceRested(141);
  const uint16_t word[] = {'c', 'a', 't'};
  LatencyTraceText(141, word, 3);
  LatencyTraceShown(141);
  LatencyTraceShown(142);  // nothing waits for the screen any more
  LatencyTraceRested(190);
  const std::string lines = testing::internal::GetCapturedStderr();
  auto count = [&](const std::string& what) {
    size_t n = 0;
    for (size_t at = lines.find(what); at != std::string::npos; at = lines.find(what, at + 1))
      ++n;
    return n;
  };
  EXPECT_EQ(count("[latency] pen-up 100 "), 1u);
  EXPECT_EQ(count("[latency] rested 141 "), 1u);
  EXPECT_EQ(count("[latency] rested 190 "), 1u);
  EXPECT_EQ(count(" cat\n"), 1u);
  EXPECT_EQ(count("[latency] shown"), 1u);
  EXPECT_LT(lines.find("rested 141"), lines.find("text 141"));
}

}  // namespace
