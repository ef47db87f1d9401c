// The docking transport: the option builders for each connection type, the refused and the endpoint-less
// connection types, and an infrared set-up in a booted world without the package that supplies the
// service.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/Memory.h"
#include "comms/docking/DockErrors.h"
#include "comms/docking/EzEndpointPipe.h"
#include "comms/hosttools/HostTCPTool.h"
#include "comms/manager/CommManager.h"
#include "comms/tools/OptionCatalogue.h"
#include "tests/comms/CommsTestSupport.h"
#include "tests/comms/endpoints/ClientWorld.h"

namespace ez_endpoint_pipe_test {

using comms_test_support::Catch;
using comms_test_support::Thrown;

// Labels come back in array order, so one vector comparison checks an option list's length,
// content and order together.
std::vector<unsigned long> Labels(TOptionArray& options) {
  std::vector<unsigned long> labels;
  for (long i = 0; i < options.GetArrayCount(); ++i)
    labels.push_back(options.OptionAt(i)->Label());
  return labels;
}

TEST(EzEndpointPipe, SerialOptionsAddBuffersOnlyWhenBothSizesAreGiven) {
  TOptionArray four;
  ASSERT_EQ(four.Init(), 0);
  // Only one of the two sizes is non-zero here (2048 and 0), so no "sbuf" option is added and the
  // list stops at four.
  EXPECT_EQ(EzSerialOptions(&four, nullptr, 2048, 0), 0);
  EXPECT_EQ(Labels(four), (std::vector<unsigned long>{OptionLabel("aser"), OptionLabel("siop"),
                                                      OptionLabel("iflc"), OptionLabel("oflc")}));
  EXPECT_TRUE(four.OptionAt(0)->IsUnprocessedService());
  EXPECT_EQ(static_cast<TCMOSerialIOParms*>(four.OptionAt(1))->fSpeed, 38400u);
  EXPECT_EQ(static_cast<TCMOFlowControlParms*>(four.OptionAt(2))->fUseHardFlowControl, 1);
  EXPECT_EQ(static_cast<TCMOFlowControlParms*>(four.OptionAt(3))->fUseHardFlowControl, 1);
  TOptionArray five;
  ASSERT_EQ(five.Init(), 0);
  EXPECT_EQ(EzSerialOptions(&five, nullptr, 2048, 1024), 0);
  // An ASSERT, because the next line indexes option 4 and downcasts it without a check: with fewer
  // than five options there would be nothing valid to read.
  ASSERT_EQ(five.GetArrayCount(), 5);
  auto* buffers = static_cast<TCMOSerialBuffers*>(five.OptionAt(4));
  EXPECT_EQ(buffers->Label(), OptionLabel("sbuf"));
  // The two sizes differ on purpose: the third argument must land in fSendSize and the fourth in
  // fReceiveSize, so a swap of 2048 and 1024 fails here.
  EXPECT_EQ(buffers->fSendSize, 2048u);
  EXPECT_EQ(buffers->fReceiveSize, 1024u);
}

TEST(EzEndpointPipe, TheOtherBuildersNameTheirServicesAndSettings) {
  TOptionArray mnp;
  ASSERT_EQ(mnp.Init(), 0);
  EXPECT_EQ(EzMNPSerialOptions(&mnp, nullptr), 0);
  EXPECT_EQ(Labels(mnp), (std::vector<unsigned long>{OptionLabel("mnps"), OptionLabel("siop")}));
  TOptionArray connect;
  ASSERT_EQ(connect.Init(), 0);
  EXPECT_EQ(EzMNPConnectOptions(&connect, nullptr), 0);
  // The labels are asserted before the options are used, since the static_casts below rely on
  // option 1 really being a "citr" option.
  ASSERT_EQ(Labels(connect), (std::vector<unsigned long>{OptionLabel("eter"), OptionLabel("citr")}));
  unsigned long rate = 0;
  // The rate is copied as bytes out of the option's data, so reading it needs no option class and
  // makes no demand on the data's alignment.
  std::memcpy(&rate, connect.OptionAt(0)->Data(), sizeof rate);
  EXPECT_EQ(rate, 38400u);
  EXPECT_EQ(static_cast<TCMOIdleTimer*>(connect.OptionAt(1))->fIdleTime, 30u);
  TOptionArray modem;
  ASSERT_EQ(modem.Init(), 0);
  EXPECT_EQ(EzMNPModemOptions(&modem, nullptr), 0);
  ASSERT_EQ(Labels(modem),
            (std::vector<unsigned long>{OptionLabel("mods"), OptionLabel("mecp"), OptionLabel("mdo ")}));
  EXPECT_EQ(static_cast<TCMOModemECType*>(modem.OptionAt(1))->ecType, 2u);
  EXPECT_EQ(modem.OptionAt(1)->OpCode(), 0x200u);
  // Both infrared builders have the same signature, so one loop can run them through a function
  // pointer and compare the single option each adds with its label.
  struct Infrared {
    long (*builder)(TOptionArray*, char**);
    unsigned long label;
  } cases[] = {{EzSharpIROptions, OptionLabel("slir")}, {EzIrDAOptions, OptionLabel("irda")}};
  for (const Infrared& c : cases) {
    TOptionArray infrared;
    ASSERT_EQ(infrared.Init(), 0);
    EXPECT_EQ(c.builder(&infrared, nullptr), 0);
    ASSERT_EQ(infrared.GetArrayCount(), 1);
    EXPECT_EQ(infrared.OptionAt(0)->Label(), c.label);
    EXPECT_TRUE(infrared.OptionAt(0)->IsUnprocessedService());
  }
}

TEST(EzEndpointPipe, ConnectionTypeOneIsRefusedAndTypeTwoMakesNoEndpoint) {
  auto* refused = new TEzEndpointPipe;
  // Init reports the refusal by throwing, but the object outlives the exception: its LastError is
  // read below and the test still has to delete it.
  Thrown thrown = Catch([&] { refused->Init(ConnectionType::kRefused, nullptr, kEzPipeDefaultTimeout); });
  EXPECT_EQ(thrown.name, "evt.ex.pipe");
  EXPECT_EQ(thrown.code, kDockErrConnectionTypeRefused);
  EXPECT_EQ(refused->LastError(), kDockErrConnectionTypeRefused);
  delete refused;

  auto* none = new TEzEndpointPipe;
  // With kNone, Init returns normally and leaves the pipe without an endpoint. The calls that
  // follow check how such a pipe behaves: nothing is available, TearDown succeeds, and only the
  // read throws.
  none->Init(ConnectionType::kNone, nullptr, kEzPipeDefaultTimeout);
  EXPECT_EQ(none->GetEndpoint(), nullptr);
  EXPECT_EQ(none->BytesAvailable(), 0);
  EXPECT_EQ(none->Timeout(), 36864000u);
  EXPECT_EQ(none->TearDown(), 0);
  // A read has no endpoint to take bytes from, so it must fail with an exception instead of
  // returning an empty chunk.
  thrown = Catch([&] {
    unsigned char byte = 0;
    long n = 1;
    unsigned char eof = 0;
    none->ReadChunk(&byte, n, eof);
  });
  EXPECT_EQ(thrown.code, -14010);
  // Abort has no result to compare; the point is that it returns without throwing on a pipe that
  // has no endpoint and was already torn down.
  none->Abort();
  delete none;
}

// No package supplies the infrared services here: starting one fails with the comm manager's -26005.
TEST(EzEndpointPipe, AnInfraredSetUpWithoutItsServiceFails) {
  client_world::RunClient([](TAppWorld*) {
    CMAddROMServices(RegisterHostCommServices);
    KernelCheck(InitializeCommManager() == 0, "comm manager");
    for (ConnectionType type : {ConnectionType::kSharpIR, ConnectionType::kIrDA}) {
      // Each type gets a new pipe, so nothing left by the first failed Init can influence the
      // second.
      auto* pipe = new TEzEndpointPipe;
      Thrown thrown = Catch([&] { pipe->Init(type, nullptr, kEzPipeDefaultTimeout); });
      EXPECT_EQ(thrown.name, "evt.ex.pipe");
      EXPECT_EQ(thrown.code, kCMErrNoServiceImplementation);
      // A failed Init must leave no half-made endpoint behind. The pipe itself stays with the
      // caller, who deletes it.
      EXPECT_EQ(pipe->GetEndpoint(), nullptr);
      delete pipe;
    }
  });
}

// The modem number handed to the modem tool: cut to 255 characters, ended at the 0 character or at the
// strings' block, empty without strings.
TEST(EzEndpointPipe, TheModemNumberIsCutTo255CharactersAndEndsAtItsBlock) {
  // The terminated flag tells whether a 0 character is stored after the text. Without it, the size
  // of the handle's block is the only thing that ends the number.
  struct Case {
    std::u16string text;
    bool terminated;
    std::string expected;
  } cases[] = {
      {u"5551234", true, "5551234"},
      {u"5551234", false, "5551234"},
      {u"12" + std::u16string(1, u'\0') + u"34", false, "12"},
      {std::u16string(300, u'7'), true, std::string(255, '7')},
      {std::u16string(255, u'8'), false, std::string(255, '8')},
      {u"", true, ""},
  };
  for (const Case& c : cases) {
    // The block is exactly as long as its content: "5551234" takes 7 units unterminated and 8 with
    // its zero. Spare room would hide a read past the end.
    const size_t units = c.text.size() + (c.terminated ? 1 : 0);
    Handle strings = NewHandle(static_cast<Size>(units * sizeof(UniChar)));
    ASSERT_NE(strings, nullptr);
    auto* text = reinterpret_cast<UniChar*>(*strings);
    for (size_t i = 0; i < c.text.size(); ++i)
      text[i] = c.text[i];
    if (c.terminated) text[c.text.size()] = 0;
    // One char more than the longest number, for the ending zero that the std::string below
    // depends on.
    char number[kEzPipeMaxPhoneNumber + 1];
    EzModemNumber(strings, number);
    EXPECT_EQ(std::string(number), c.expected) << c.expected.size();
    DisposHandle(strings);
  }
  char none[kEzPipeMaxPhoneNumber + 1];
  // The 'x' makes sure that the empty result is written by EzModemNumber: if it returned without
  // touching the buffer for null strings, the comparison would fail.
  none[0] = 'x';
  EzModemNumber(nullptr, none);
  EXPECT_EQ(std::string(none), "");
}

}  // namespace ez_endpoint_pipe_test
