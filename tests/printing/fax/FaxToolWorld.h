// The booted world of the fax tool tests: the modem and fax services registered with the comm manager, a
// pseudo-terminal serial chip whose far side a scripted modem answers, and a fax tool opened on the
// modem service and bound; each test's body then drives the tool as a client.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "comms/manager/CommManager.h"
#include "comms/modem/ClassOneModem.h"
#include "comms/serial/SerialChipRegistry.h"
#include "printing/fax/FaxOptions.h"
#include "printing/fax/FaxTool.h"
#include "tests/comms/serial/SerialToolClient.h"
#include "tests/support/PtySerialChip.h"
#include "tests/support/ScriptedModem.h"
#include "tests/support/WorldPacing.h"

namespace fax_tool_world {

using Strings = std::vector<std::string>;

struct World {
  serial_tool_client::ToolClient* client = nullptr;
  scripted_modem::ScriptedModem* modem = nullptr;
  long bindResult = 0;
};

// How the tool is set up before its bind.
struct SSetup {
  bool throughService = false;  // started as the 'faxs' service by the comm manager, not opened directly
  bool class20 = false;         // class 2.0 enabled in the modem's fax capabilities ('mfec')
  bool receiving = false;       // the direction set to receive ('fdir')
  bool unbound = false;         // the body binds the tool itself
};

inline std::vector<scripted_modem::Rule> gRules;
inline scripted_modem::ScriptedModem* gPacedModem = nullptr;
inline void (*gBody)(World&) = nullptr;
inline SSetup gSetup;

inline void RegisterServices() {
  RegisterModemService();
  RegisterFaxService();
}

inline long ResultOf(const loopback_tool::PendingRequest* pending) {
  return reinterpret_cast<const TCommToolReply*>(pending->reply)->fResult;
}

// The far side of the modem tool's line: started on the pseudo-terminal's far side, stopped at the end,
// and whether it has work under way (the world's clock follows the real one meanwhile).
struct SLine {
  void (*start)(int fd);
  void (*stop)();
  bool (*busy)();
};
inline SLine gLine;

// The line answered by a scripted modem with gRules.
inline SLine ScriptedLine() {
  return {[](int fd) {
            gPacedModem = new scripted_modem::ScriptedModem(gRules);
            gPacedModem->Start(fd, false);
          },
          [] {
            gPacedModem->Stop();
            delete gPacedModem;
            gPacedModem = nullptr;
          },
          [] { return gPacedModem->Busy(); }};
}

// Runs `body` in a booted world with a fax tool opened on the modem service and bound; the modem
// tool's line is served by `line`.
inline void RunFaxToolOnLine(const SLine& line, void (*body)(World&), SSetup setup = {}) {
  using namespace serial_tool_client;
  gLine = line;
  gSetup = setup;
  gBody = body;
  EXPECT_TRUE(WorldPassed(RunBootedTest([] {
    KernelCheck(InitSerialChipRegistry() == 0, "registry");
    CMAddROMServices(RegisterServices);
    KernelCheck(InitializeCommManager() == 0, "comm manager");
    pty_serial_chip::TPtySerialChip* chip = pty_serial_chip::NewOpenedPtyChip(false);
    if (chip == nullptr) return;
    KernelCheck(GetSerialChipRegistry()->Register(chip, kHWLocPCMCIASlot1) == 0, "registered");
    gLine.start(chip->PeerFd());
    {
      world_pacing::ClockPacing pacing(gLine.busy);
      TOptionArray openOptions;
      KernelCheck(openOptions.Init() == 0, "open options");
      TCMOServiceIdentifier modemService;
      modemService.fServiceId = kModemService;
      modemService.SetAsService(kModemService);
      KernelCheck(openOptions.InsertOptionAt(0, &modemService) == 0, "modem service option");
      unsigned long port = 0;
      if (gSetup.throughService) {
        // The comm manager starts the fax service, whose tool then starts the modem service.
        TCMOServiceIdentifier faxService;
        faxService.fServiceId = kFaxService;
        faxService.SetAsService(kFaxService);
        KernelCheck(openOptions.InsertOptionAt(0, &faxService) == 0, "fax service option");
        TServiceInfo info;
        EXPECT_EQ(CMStartService(&openOptions, &info), 0);
        EXPECT_EQ(info.GetServiceId(), kFaxService);
        port = info.GetPortId();
      } else {
        port = StartTool<TFaxTool>("faxs");
      }
      ToolClient client(port);
      if (!gSetup.throughService) {
        TCommToolOpenRequest open;
        open.fOptions.array = &openOptions;
        open.fOptionCount = 1;
        auto* opened = client.Send("open", open, kCommToolControlRequestType);
        client.Drain();
        EXPECT_EQ(ResultOf(opened), 0) << "open";
      }
      if (gSetup.receiving) {
        TCMOFaxDirection direction;
        direction.transmit = 0;
        direction.receive = 1;
        EXPECT_EQ(Manage(client, &direction, "fdir", kOptionOpSet), 0);
      }
      if (gSetup.class20) {
        // Class 2.0 is used only when the client enables it in the modem's fax capabilities.
        TCMOModemFaxEnabledCaps enabled;
        enabled.serviceClasses = 15;
        EXPECT_EQ(Manage(client, &enabled, "mfec", kOptionOpSet), 0);
      }
      long bindResult = 1;
      if (!gSetup.unbound) {
        auto* bound = client.Send("bind", TCommToolBindRequest(), kCommToolControlRequestType);
        client.Drain();
        bindResult = ResultOf(bound);
      }
      World world{&client, gPacedModem, bindResult};
      gBody(world);
      client.Control("close", kCommToolClose);
      client.Drain();
    }
    gLine.stop();
    GetSerialChipRegistry()->UnRegister(chip);
    chip->TProtocol::Delete();
  })));
}

// Runs `body` in a booted world with a fax tool opened on the modem service and bound; the modem
// tool's line is answered by a scripted modem with `rules`.
inline void RunFaxTool(std::vector<scripted_modem::Rule> rules, void (*body)(World&), SSetup setup = {}) {
  gRules = std::move(rules);
  RunFaxToolOnLine(ScriptedLine(), body, setup);
}

// Runs `body` in a booted world with the modem and fax services registered and the modem line served by
// `line`, but no fax tool: the body starts one as a client would.
inline void RunFaxLineOn(const SLine& line, void (*body)()) {
  gLine = line;
  static void (*lineBody)() = nullptr;
  lineBody = body;
  KernelWorldResult result = RunBootedTest([] {
    KernelCheck(InitSerialChipRegistry() == 0, "registry");
    CMAddROMServices(RegisterServices);
    KernelCheck(InitializeCommManager() == 0, "comm manager");
    pty_serial_chip::TPtySerialChip* chip = pty_serial_chip::NewOpenedPtyChip(false);
    if (chip == nullptr) return;
    KernelCheck(GetSerialChipRegistry()->Register(chip, kHWLocPCMCIASlot1) == 0, "registered");
    gLine.start(chip->PeerFd());
    {
      world_pacing::ClockPacing pacing(gLine.busy);
      lineBody();
    }
    gLine.stop();
    GetSerialChipRegistry()->UnRegister(chip);
    chip->TProtocol::Delete();
  });
  EXPECT_TRUE(WorldPassed(result)) << result.errors;
}

// Runs `body` in a booted world with the modem and fax services registered and a modem line answered
// by a scripted modem with `rules`, but no fax tool: the body starts one as a client would.
inline void RunFaxLine(std::vector<scripted_modem::Rule> rules,
                       void (*body)(scripted_modem::ScriptedModem&)) {
  gRules = std::move(rules);
  static void (*modemBody)(scripted_modem::ScriptedModem&) = nullptr;
  modemBody = body;
  RunFaxLineOn(ScriptedLine(), [] { modemBody(*gPacedModem); });
}

// Connect options for a fax call to 5551234; with `sessionInfo`, a third option asks for the session's
// figures ('fsif') when the connect ends.
struct CallOptions {
  TOptionArray array;
  explicit CallOptions(bool sessionInfo = false) {
    KernelCheck(array.Init() == 0, "array");
    TCMAPhoneNumber phone(7);
    phone.fCount = 7;
    std::memcpy(phone.fPhoneNumber, "5551234", 7);
    KernelCheck(array.InsertOptionAt(0, &phone) == 0, "number");
    TCMOModemConnectType fax;
    fax.faxConnection = 1;
    fax.dataConnection = 0;
    KernelCheck(array.InsertOptionAt(1, &fax) == 0, "fax connection");
    if (sessionInfo) {
      TCMOFaxSessionInfo info;
      info.SetOpCode(kOptionOpGetCurrent);
      KernelCheck(array.InsertOptionAt(2, &info) == 0, "session info");
    }
  }
  TCommToolConnectRequest Request() {
    TCommToolConnectRequest connect(kCommToolConnect);
    connect.fOptions.array = &array;
    connect.fOptionCount = array.GetArrayCount();
    return connect;
  }
  const TCMOFaxSessionInfo* Info() { return static_cast<const TCMOFaxSessionInfo*>(array.OptionAt(2)); }
};

// What a receiving session took: the listen's result, the rows of the page, whether its frame ended,
// the confirmation's result and its last-page byte.
struct ReceiveOutcome {
  long listen = 1;
  std::vector<std::vector<uint8_t>> rows;
  bool pageEnded = false;
  long confirm = 1;
  uint8_t lastPage = 0;
};
inline ReceiveOutcome gReceived;

// Listens, has `ring` make the modem ring, takes one page through gets of 8 rows until the page ends,
// confirms it as kept and disconnects. `patience` stretches the waits (a line in real time needs it).
inline void ReceivePage(World& w, void (*ring)(World&), int patience = 1) {
  using namespace serial_tool_client;
  gReceived = ReceiveOutcome();
  ASSERT_EQ(w.bindResult, 0);
  TOptionArray array;
  KernelCheck(array.Init() == 0, "array");
  TCMOModemConnectType fax;
  fax.faxConnection = 1;
  fax.dataConnection = 0;
  KernelCheck(array.InsertOptionAt(0, &fax) == 0, "fax connection");
  TCommToolConnectRequest listen(kCommToolListen);
  listen.fOptions.array = &array;
  listen.fOptionCount = array.GetArrayCount();
  auto* listening = w.client->Send("listen", listen, kCommToolControlRequestType);
  for (int turn = 0; turn < 400 * patience && !listening->answered; ++turn) {
    w.client->Wait(1);
    if (turn == 20) ring(w);
  }
  w.client->Drain(4000 * patience);
  gReceived.listen = ResultOf(listening);
  if (gReceived.listen == 0) {
    auto* accepted = w.client->Control("accept", kCommToolAccept);
    w.client->Drain(4000 * patience);
    EXPECT_EQ(ResultOf(accepted), 0);
    Transfers transfers;
    for (int k = 0; k < 40 && !gReceived.pageEnded; ++k) {
      transfers.buffers.push_back(std::make_unique<Buffer>(Bytes(8 * 216)));
      Buffer& buffer = *transfers.buffers.back();
      TCommToolGetRequest request;
      request.fData.list = &buffer.list;
      request.fFrameData = 1;
      auto* pending = w.client->Send("get", request, kCommToolGetRequestType);
      w.client->Drain(4000 * patience);
      const auto* reply = reinterpret_cast<const TCommToolGetReply*>(pending->reply);
      if (reply->fResult != 0) break;
      for (unsigned long at = 0; at + 216 <= reply->fGetBytesCount; at += 216)
        gReceived.rows.emplace_back(buffer.storage.begin() + static_cast<long>(at),
                                    buffer.storage.begin() + static_cast<long>(at + 216));
      gReceived.pageEnded = reply->fEndOfFrame != 0;
    }
    TCMOFaxEndMessage end;
    end.pageKept = 1;
    Manage(*w.client, &end, "feom", kOptionOpSet);
    gReceived.confirm = static_cast<long>(end.fExtensionError);
    gReceived.lastPage = end.lastPage;
  }
  w.client->Control("disconnect", kCommToolDisconnect);
  w.client->Drain(4000 * patience);
}

}  // namespace fax_tool_world
