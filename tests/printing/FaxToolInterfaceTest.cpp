// The fax tool interface on its own: the service options of a sending session in their order, the
// events it accepts, and the sessions refused without options before any request goes to a tool.
#include <gtest/gtest.h>

#include <vector>

#include "comms/scripting/ModemNavigator.h"
#include "comms/tools/ModemOptions.h"
#include "comms/tools/OptionCatalogue.h"
#include "printing/FaxToolInterface.h"

namespace fax_tool_interface_test {

// Records every completion as (routine, result).
class TRecordingInterface : public TFaxToolInterface {
 public:
  std::vector<std::pair<std::string, long>> completions;
  void OpenSessionComplete(long result, unsigned long, unsigned long, unsigned long, unsigned long) override {
    completions.emplace_back("open", result);
  }
  void AcceptSessionComplete(long result, unsigned long, unsigned long, unsigned long) override {
    completions.emplace_back("accept", result);
  }
  void CloseSessionComplete(long result) override { completions.emplace_back("close", result); }
  void BeginPageComplete(long result) override { completions.emplace_back("begin", result); }
  void EndPageComplete(long result) override { completions.emplace_back("end", result); }
  void PrintBandComplete(long result) override { completions.emplace_back("band", result); }
  void GetBandComplete(long result, unsigned long, unsigned char) override {
    completions.emplace_back("get", result);
  }
  void ConfirmReceivedPageComplete(long result, unsigned char) override {
    completions.emplace_back("confirm", result);
  }
};

TEST(FaxToolInterface, DefaultConfigNamesFaxAndModemServicesThenConnectTypeAndDirection) {
  TOptionArray config;
  ASSERT_EQ(config.Init(), 0);
  TCMOFaxPageSetUp stale;
  ASSERT_EQ(config.InsertOptionAt(0, &stale), 0);
  ASSERT_EQ(TFaxToolInterface::SetDefaultConfig(&config, 0x1234), 0);
  ASSERT_EQ(config.GetArrayCount(), 4);
  auto* fax = static_cast<TCMOServiceIdentifier*>(config.OptionAt(0));
  EXPECT_EQ(fax->Label(), kFaxService);
  EXPECT_EQ(fax->fServiceId, kFaxService);
  auto* modem = static_cast<TCMOServiceIdentifier*>(config.OptionAt(1));
  EXPECT_EQ(modem->Label(), kModemServiceId);
  EXPECT_EQ(modem->fPortId, 0x1234u) << "the modem flags in the second data word";
  auto* connect = static_cast<TCMOModemConnectType*>(config.OptionAt(2));
  EXPECT_EQ(connect->Label(), OptionLabel("mcto"));
  EXPECT_EQ(connect->OpCode(), kOptionOpSetRequired);
  EXPECT_EQ(connect->Data()[1], 1);
  EXPECT_EQ(connect->Data()[2], 0);
  auto* direction = static_cast<TCMOFaxDirection*>(config.OptionAt(3));
  EXPECT_EQ(direction->Label(), OptionLabel("fdir"));
  EXPECT_EQ(direction->OpCode(), kOptionOpSetRequired);
  EXPECT_EQ(direction->Data()[0], 1);
  EXPECT_EQ(direction->Data()[1], 0);
}

TEST(FaxToolInterface, PageSetUpOptionsReplaceTheArray) {
  TOptionArray options;
  ASSERT_EQ(options.Init(), 0);
  ASSERT_EQ(TFaxToolInterface::SetDefaultConfig(&options, 0), 0);
  ASSERT_EQ(TFaxToolInterface::SetFaxOptions(&options), 0);
  ASSERT_EQ(options.GetArrayCount(), 1);
  EXPECT_EQ(options.OptionAt(0)->Label(), OptionLabel("fpsu"));
  EXPECT_EQ(options.OptionAt(0)->OpCode(), kOptionOpSetRequired);
}

TEST(FaxToolInterface, AcceptsOnlyFaxEventsOfTheSystemClass) {
  TRecordingInterface fax;
  TAEvent event;
  event.fEventID = AEventCode("faxs");
  EXPECT_TRUE(fax.AETestEvent(&event));
  event.fEventID = AEventCode("comt");
  EXPECT_FALSE(fax.AETestEvent(&event));
  event.fEventClass = AEventCode("test");
  event.fEventID = AEventCode("faxs");
  EXPECT_FALSE(fax.AETestEvent(&event));
}

TEST(FaxToolInterface, SessionsWithoutOptionsCompleteWithTheMissingOptionsError) {
  TRecordingInterface fax;
  unsigned char number[] = "5551234";
  fax.OpenSession(nullptr, number, 7, 0);
  fax.AcceptSession(nullptr, 1);
  EXPECT_EQ(fax.completions,
            (std::vector<std::pair<std::string, long>>{{"open", -16006}, {"accept", -16006}}));
}

}  // namespace fax_tool_interface_test
