// The host cellular tool: without the host's cellular service it will not open (-16022); the phone
// number of a 'rout' option is read no further than the option holds, keeping only what can be dialled;
// the event queue keeps the newest 8 values.
#include "comms/hosttools/HostCellTool.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "comms/tools/OptionArray.h"
#include "tests/comms/serial/SerialToolClient.h"

namespace host_cell_tool_test {
namespace {

using namespace serial_tool_client;

// The tool outside a task, looking at an option array as its control options.
class TTestCellTool : public THostCellTool {
 public:
  void Look(TOptionArray* array) { fControlOptions.fOptions = array; }
};

// A 'rout' phone number option of `held` characters whose count word says `count`.
void AddRoute(TOptionArray& array, const std::string& held, unsigned long count) {
  alignas(8) unsigned char record[sizeof(TOption) + 16 + 128] = {};
  TOption header;
  header.SetAsAddress(kRouteAddressLabel);
  header.fLength = 16 + held.size();
  std::memcpy(record, &header, sizeof header);
  const unsigned long type = kPhoneNumberAddressType;
  std::memcpy(record + sizeof header, &type, sizeof type);
  std::memcpy(record + sizeof header + 8, &count, sizeof count);
  std::memcpy(record + sizeof header + 16, held.data(), held.size());
  ASSERT_EQ(array.InsertOptionAt(array.GetArrayCount(), reinterpret_cast<TOption*>(record)), 0);
}

TEST(HostCellTool, PhoneNumbersKeepDialableCharactersWithinTheOption) {
  struct Case {
    std::string held;
    unsigned long count;
    long size;
    std::string expected;
  };
  const Case cases[] = {
      {"(555) 123-4567 #*+", 18, 64, "5551234567#*+"},
      {"12", 100000, 64, "12"},   // a count larger than the option: only what it holds
      {"123456", 4, 64, "1234"},  // the count is obeyed
      {"123456", 6, 4, "123"},    // and the buffer's room, with its terminator
      {"a-b", 3, 64, ""},         // nothing dialable
  };
  for (const Case& each : cases) {
    TOptionArray array;
    ASSERT_EQ(array.Init(), 0);
    AddRoute(array, each.held, each.count);
    TTestCellTool tool;
    tool.Look(&array);
    char buffer[64];
    std::memset(buffer, 'x', sizeof buffer);
    const bool found = tool.PhoneNumberOption(buffer, each.size);
    EXPECT_EQ(found, !each.expected.empty()) << each.held;
    EXPECT_EQ(std::string(buffer), each.expected) << each.held;
    EXPECT_TRUE(array.OptionAt(0)->IsProcessed());
    EXPECT_EQ(array.OptionAt(0)->Status(), 0);
    tool.Look(nullptr);
  }
}

TEST(HostCellTool, TheQueueKeepsTheNewestEight) {
  TTestCellTool tool;
  for (unsigned long value = 1; value <= 7; ++value)
    tool.Queue(value);
  tool.Queue(11);
  tool.Queue(6);
  ASSERT_EQ(tool.QueuedCount(), 8u);
  EXPECT_EQ(tool.QueuedAt(0), 2u);
  EXPECT_EQ(tool.QueuedAt(6), 11u);
  EXPECT_EQ(tool.QueuedAt(7), 6u);
}

TEST(HostCellTool, DoesNotOpenWithoutTheCellularService) {
  EXPECT_TRUE(WorldPassed(RunBootedTest([] {
    ToolClient client(StartTool<THostCellTool>("cell"));
    client.Send("open", TCommToolOpenRequest(), kCommToolControlRequestType);
    client.Drain();
    EXPECT_EQ(Lines(client).back(), "open: -16022/40/0");
  })));
}

}  // namespace
}  // namespace host_cell_tool_test
