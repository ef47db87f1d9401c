// Fax sessions over a class 2 or class 2.0 modem, which runs T.30 itself: the machine configures the
// modem with AT+F commands, starts page transmission and reception, and follows the modem's report
// lines. It never touches the modem: every command, page-data block and client completion goes through
// its link, which the fax tool turns into requests to the modem tool and replies to its client.
#pragma once

#include <cstdint>

#include "printing/fax/FaxPageData.h"
#include "printing/fax/T30Session.h"

// Control codes of the modem tool's class 2 and 2.0 commands.
constexpr unsigned long kC2CmdReadLine = 280;     // read the next report line
constexpr unsigned long kC2CmdReceivePage = 281;  // receive page data
constexpr unsigned long kC2CmdFAA0 = 282;         // "+FAA=0"
constexpr unsigned long kC2CmdFBOR = 283;         // "+FBOR=" c
constexpr unsigned long kC2CmdFCR = 287;          // "+FCR=" c
constexpr unsigned long kC2CmdFCRQuery = 288;     // "+FCR=?"
constexpr unsigned long kC2CmdFDCC = 289;         // "+FDCC=" eight characters
constexpr unsigned long kC2CmdFDCCQuery = 290;    // "+FDCC=?"
constexpr unsigned long kC2CmdFDR = 294;          // "+FDR"
constexpr unsigned long kC2CmdFDT = 295;          // "+FDT"
constexpr unsigned long kC2CmdFET = 298;          // "+FET=" c
constexpr unsigned long kC2CmdFK = 299;           // "+FK"
constexpr unsigned long kC2CmdFLID = 300;         // "+FLID=" quoted id
constexpr unsigned long kC2CmdFMINSP = 307;       // "+FMINSP=" c
constexpr unsigned long kC2CmdFPTS = 308;         // "+FPTS=" c
constexpr unsigned long kC20CmdFDT = 316;         // "+FDT"
constexpr unsigned long kC20CmdFDR = 317;         // "+FDR"
constexpr unsigned long kC20CmdFKS = 318;         // "+FKS"
constexpr unsigned long kC20CmdFCC = 323;         // "+FCC=" eight characters
constexpr unsigned long kC20CmdFCCQuery = 324;    // "+FCC=?"
constexpr unsigned long kC20CmdFLI = 327;         // "+FLI=" quoted id
constexpr unsigned long kC20CmdFNR = 333;         // "+FNR=" four characters
constexpr unsigned long kC20CmdFPS = 335;         // "+FPS=" c
constexpr unsigned long kC20CmdFBO = 341;         // "+FBO=" c
constexpr unsigned long kC20CmdFCR = 344;         // "+FCR=" c
constexpr unsigned long kC20CmdFAA = 348;         // "+FAA=" c
constexpr unsigned long kC20CmdFMS = 352;         // "+FMS=" c

// The eight session parameters in their order: VR, BR, WD, LN, DF, EC, BF, ST. As sent and reported
// they are ASCII digits; the modem's capabilities hold one bit mask per parameter (bit n: value n).
constexpr int kC2ParameterCount = 8;
enum EC2Parameter { kC2VR, kC2BR, kC2WD, kC2LN, kC2DF, kC2EC, kC2BF, kC2ST };

// This station's eight parameters as digits, from its capabilities, the modem's capability masks and
// its enabled transmit modulations.
void C2DisFromCapabilities(const TT30Station& station, const uint8_t modemCaps[kC2ParameterCount],
                           char out[kC2ParameterCount]);
// One parameter of a capability list, starting at `*cursor` (which ends past it, before its separator):
// the mask of the values listed, or -24007.
long C2ParseParameter(const char*& cursor, const char* end, uint32_t& mask);
// The modem's answer to "+FDCC=?" or "+FCC=?": eight parameters separated by one character each. A
// parameter that fails leaves its byte 0; the line ending before the seventh parameter is -24007.
long C2ParseDISResponse(const char* line, size_t length, uint8_t caps[kC2ParameterCount]);
// The reported session against this station's: VR to BF must not exceed this station's.
bool C2ValidateDCS(const char local[kC2ParameterCount], const char reported[kC2ParameterCount]);
// The answering station's session from reported parameters (nothing when VR is out of range).
void C2SetSessionParameters(const char reported[kC2ParameterCount], TFaxSession& session);
// The event of a report line's response code.
int C2EventForResponse(long code);

// What the machine asks of the fax tool beside the class 1 session's requests.
class PClass2SessionLink : public PT30SessionLink {
 public:
  // A command (or kC2CmdReadLine) with up to kModemStringArgMax argument characters and its time-out.
  virtual void SendCommand(unsigned long code, const char* argument, int32_t length, int32_t timeoutMs) = 0;
  // The framing option with its second byte '.' (last page) or ','.
  virtual void SendFramingRequest(bool lastPage) = 0;
  // Phase A through the modem tool: dial (caller) or wait for a call and answer.
  virtual void BeginPhaseA(bool caller) = 0;
  // The session's parameters as the modem reported them: the tool fills 'fsif' and 'frid'.
  virtual void ReportSession(const TFaxSession& session, int lengthCode, const char* remoteId) = 0;
};

class TFaxClass2Session : private PFaxPageSenderLink {
 public:
  enum class EOutstanding { kNone, kCommand, kSendData, kReceiveData, kFraming, kHangUp };

  TFaxClass2Session(PClass2SessionLink* link, TT30Station& station);

  // The class in use (class 2.0 when set) and the modem's capability masks from the bind.
  void SetClass(bool class20) { fClass20 = class20; }
  uint8_t* ModemCapabilities() { return fModemCaps; }
  void SetLocalId(const char* id);

  // The client's connect (send) or listen (receive): the configuration starts.
  void Connect();
  void Listen();
  // The end of phase A.
  void PhaseADone(long result);
  // The reply to the outstanding modem request: a command's result, the report's code and its data
  // (40 bytes), or the byte count and end flag of a page-data block.
  void ModemReply(long result, long responseCode, const uint8_t* data, int32_t count, bool dataEnded);
  void KillReply(long result);
  void TimerExpired(int kind);

  // The client's requests.
  long StartPage();
  long EndPage(bool last);
  long Put(int32_t rows, int32_t bytesPerRow, int32_t leftOffset, TFaxPageSender::RowReader reader);
  long Get(int32_t rows, TFaxPageReceiver::RowWriter writer);
  long ConfirmPage(bool kept);
  void SetMinScanLineTime(int32_t ms);
  // Ends the session (a kill, the tool's termination): the outstanding request is killed and the modem
  // hangs up. The first reason holds.
  void Abort(long reason) override;

  int State() const { return fState; }
  bool Live() const { return fLive; }
  // A session or a call that the termination still has to end.
  bool NeedsTermination() const { return !fTerminating && (fLive || fOffHook); }
  bool Sending() const { return fSendingRole; }
  bool LastPageReceived() const { return fLastPageReceived; }
  bool Terminating() const { return fTerminating; }
  const TFaxSession& Session() const { return fSession; }
  const char* RemoteIdentification() const { return fRemoteId; }
  EOutstanding Outstanding() const { return fOutstanding; }
  long HangUpStatus() const { return fHangUpStatus; }

 private:
  void Event(int event);
  void Class2Event(int event);
  void Class20Event(int event);
  // The event table of both classes by the state's class 2 twin.
  void TwinEvent(int twin, int event);
  void SetTwin(int twin) { fState = fClass20 && twin != 1 ? twin + 50 : twin; }
  int Twin() const { return fClass20 && fState != 1 ? fState - 50 : fState; }

  void Command(unsigned long code, const char* argument, int32_t length, int32_t timeoutMs);
  void Command(unsigned long code, char c, int32_t timeoutMs) { Command(code, &c, 1, timeoutMs); }
  void Read(int32_t timeoutMs) { Command(kC2CmdReadLine, nullptr, 0, timeoutMs); }
  void ConfigStep();
  void ConfigReply(int event, long result);
  void AbortWithFK(long reason);
  void HangUpReport();
  void HangUpCompletion();
  void ReceiveCommand();
  void PageResult();
  void Confirm();
  void TakeReport(long code, const uint8_t* data);
  void ProcessOptions();
  void StartSendingPage();
  void StartReceivingPage();
  void ReceiveNextBlock();
  void Decode();
  void SendFDT();
  void Terminate(long reason);
  void ContinueTermination();
  void CompleteTermination();

  // The page sender's link.
  void SendPageBlock(const uint8_t* bytes, int32_t count, bool final) override;
  void PostTimer(int kind, int32_t ms) override { fLink->PostTimer(kind, ms); }
  void KillTimer() override { fLink->KillTimer(); }
  void PutDone() override { fLink->PutDone(); }
  void PageDataSent() override { Event(7); }
  bool EndOfPageReady() override;

  PClass2SessionLink* fLink;
  TT30Station& fStation;
  TFaxSession fSession;
  TFaxPageSender fSender;
  TFaxPageReceiver fReceiver;
  uint8_t fModemCaps[kC2ParameterCount] = {};
  char fLocal[kC2ParameterCount] = {'0', '0', '0', '0', '0', '0', '0', '0'};
  char fReported[kC2ParameterCount] = {'0', '0', '0', '0', '0', '0', '0', '0'};
  char fLocalId[kT30IdentificationSize + 1] = {};
  char fRemoteId[kT30IdentificationSize + 1] = {};
  char fPostPage = 0;      // the character after "+FET:"
  char fPageStatus = 0;    // the first field of "+FPTS:" or "+FPS:"
  char fChosenStatus = 0;  // the receiver's own judgement of the page
  long fHangUpStatus = 0;
  bool fHangUpReported = false;
  bool fReportedSession = false;

  int fState = 1;
  int fConfigStep = 0;
  bool fClass20 = false;
  bool fSendingRole = false;
  bool fLive = false;
  bool fOffHook = false;
  EOutstanding fOutstanding = EOutstanding::kNone;
  bool fKillPending = false;
  bool fConnectPending = false;
  bool fListenPending = false;
  bool fStartPagePending = false;
  bool fEndPagePending = false;
  bool fConfirmPending = false;
  bool fPageStarted = false;
  bool fLastPage = false;
  bool fPageKept = false;
  bool fLastPageReceived = false;
  bool fAfterHangUpReport = false;
  bool fPhaseARunning = false;
  bool fReceivingPage = false;
  bool fTerminating = false;
  int fTerminationStep = 0;
  long fReason = 0;
  long fAbortReason = 0;  // what the "+FK" abort ends the session with
};
