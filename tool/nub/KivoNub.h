// The remote-debugging nub: a desktop development toolkit (or a plain-text terminal) drives the
// read-eval-print loop over a communications connection. Three layers:
//   - the 'kivo' task (`TKivoTask`, `TKivoEndpointClient`) copies bytes between an endpoint and two
//     task-safe ring buffers, and posts the endpoint's errors on them;
//   - the translators put the read-eval-print loop on those rings: the framed nub protocol
//     (`PKivoInTranslator`, `PKivoOutTranslator`) or plain text (`PSerialInTranslator`,
//     `PSerialOutTranslator`);
//   - the nub (`TKivoNub`, one at a time in `gKivoNub`) speaks the protocol and serves the desktop's
//     commands from the loop's idle step.
//
// Messages: four big-endian 32-bit words 'velt' 'kvp ' <command> <length>, then the data, no padding.
//
// The nub is never deleted while its own code runs: a shutdown asked for from inside the translators
// or a command is marked and carried out when the read-eval-print step returns
// (`KivoRunPendingShutdown`).
#pragma once

#include <cstdint>

#include "comms/endpoints/Endpoint.h"
#include "kernel/AppWorld.h"
#include "kernel/TaskSafeRing.h"
#include "kernel/UserPorts.h"
#include "objects/REPOutput.h"
#include "objects/Ref.h"
#include "tool/Translators.h"

class TEndpoint;
class TOptionArray;
class TEndpointEvent;
class TKivoNub;

// Words of the protocol.
constexpr uint32_t KivoCode(const char (&code)[5]) {
  return static_cast<uint32_t>(static_cast<unsigned char>(code[0])) << 24 |
         static_cast<uint32_t>(static_cast<unsigned char>(code[1])) << 16 |
         static_cast<uint32_t>(static_cast<unsigned char>(code[2])) << 8 |
         static_cast<uint32_t>(static_cast<unsigned char>(code[3]));
}
constexpr uint32_t kKivoMagic1 = KivoCode("velt");
constexpr uint32_t kKivoMagic2 = KivoCode("kvp ");

// Times, in clock units (3,686,400 a second).
constexpr unsigned long kKivoPause = 184300;
constexpr unsigned long kKivoTimeout = 110592000;
constexpr long kKivoIdleTime = 3686400;
constexpr unsigned long kKivoSerialPause = 921500;
// Sizes.
constexpr long kKivoRingSize = 512;
constexpr long kKivoTextSize = 255;
constexpr long kKivoSerialLineSize = 256;
constexpr long kKivoMaxPrint = 256;

// Error codes.
constexpr long kKivoErrTextTooLong = -48211;
constexpr long kKivoErrBadHeader = -28016;
constexpr long kKivoErrBadConnection = -16014;
constexpr long kKivoErrDisconnected = -16013;
constexpr long kKivoErrCancelled = -36006;
// Posted on the input ring's put side as the nub goes, so that a task waiting to put received bytes
// into a ring that nobody reads any more stops waiting.
constexpr long kKivoErrNubGone = -10039;

// ----- The communications task -----

constexpr unsigned long kKivoTaskName = KivoCode("kivo");
constexpr unsigned long kKivoTaskStack = 6000;
constexpr unsigned long kKivoKillEventClass = KivoCode("kivo");
constexpr unsigned long kKivoKillEventId = KivoCode("kill");
// The send poll, in milliseconds.
constexpr unsigned long kKivoSendPollMs = 50;

class TKillEvent : public TAEvent {
 public:
  TKillEvent() {
    fEventClass = kKivoKillEventClass;
    fEventID = kKivoKillEventId;
  }
};

class TKivoEndpointClient : public TEndpointClient {
 public:
  TKivoEndpointClient() = default;
  ~TKivoEndpointClient() override;
  TKivoEndpointClient(const TKivoEndpointClient&) = delete;
  TKivoEndpointClient& operator=(const TKivoEndpointClient&) = delete;

  // Takes the option arrays (owned from here on, whatever the result); 0 or an error, which is also
  // posted on both rings.
  long Init(TOptionArray* open, TOptionArray* bind, TOptionArray* connect, TTaskSafeRingBuffer* inputRing,
            TTaskSafeRingBuffer* outputRing, long sendSize, long receiveSize);
  // The kill: no more sends or receives; abort, then disconnect, unbind and close.
  void Kill();
  // Releases the endpoint (and its event handler); the task does so before its world's handlers go.
  void DeleteEndpoint();

  void IdleProc(TUMsgToken* token, unsigned long* size, TAEvent* event) override;
  void Disconnect(TEndpointEvent* event) override;
  void SndComplete(TEndpointEvent* event) override;
  void RcvComplete(TEndpointEvent* event) override;
  void ConnectComplete(TEndpointEvent* event) override;
  void DisconnectComplete(TEndpointEvent* event) override;
  void BindComplete(TEndpointEvent* event) override;
  void UnBindComplete(TEndpointEvent* event) override;
  void AbortComplete(TEndpointEvent* event) override;

 private:
  void PostBoth(long error);
  void PostInput(long error);
  void PostOutput(long error);
  void PostReceive();
  void CheckSend();
  void StartIdle();

  TTaskSafeRingBuffer* fInputRing = nullptr;
  TTaskSafeRingBuffer* fOutputRing = nullptr;
  unsigned char* fSendBuffer = nullptr;
  unsigned char* fReceiveBuffer = nullptr;
  long fSendSize = 0;
  long fReceiveSize = 0;
  long fSendCount = 0;
  long fReceiveCount = 0;
  unsigned long fReceiveFlags = 0;
  unsigned long fPause = kKivoPause;
  TOptionArray* fOpenOptions = nullptr;
  TOptionArray* fBindOptions = nullptr;
  TOptionArray* fConnectOptions = nullptr;
  bool fSending = false;
  bool fKilled = false;
  bool fIdlerReady = false;
};

class TKillEventHandler : public TAEventHandler {
 public:
  explicit TKillEventHandler(TKivoEndpointClient* client) : fClient(client) {}
  void AEHandlerProc(TUMsgToken* token, unsigned long* size, TAEvent* event) override;

 private:
  TKivoEndpointClient* fClient;
};

// The task world. Its fields are copied into the new task as it starts.
class TKivoTask : public TAppWorld {
 public:
  unsigned long GetSizeOf() override { return sizeof(TKivoTask); }
  long MainConstructor() override;
  void MainDestructor() override;
  long PreMain() override;
  void PostMain() override {}

  TTaskSafeRingBuffer* fOutputRing = nullptr;
  TTaskSafeRingBuffer* fInputRing = nullptr;
  long fSendSize = kKivoRingSize;
  long fReceiveSize = kKivoRingSize;
  TOptionArray* fOpenOptions = nullptr;
  TOptionArray* fBindOptions = nullptr;
  TOptionArray* fConnectOptions = nullptr;
  TKivoEndpointClient* fClient = nullptr;
};

// ----- The translators -----

struct SKivoInSettings {
  TTaskSafeRingBuffer* ring;
  unsigned long pause;
  unsigned long timeout;
};

struct SKivoOutSettings {
  TTaskSafeRingBuffer* ring;
  unsigned long pause;
  unsigned long timeout;
  long textSize;
};

struct SSerialSettings {
  TTaskSafeRingBuffer* ring;
  long lineSize;
};

class PKivoInTranslator : public PInTranslator {
 public:
  static const TClassInfo kClassInfo;
  void New();
  void Delete();

  long Init(void* settings) override;
  long Idle() override;
  bool FrameAvailable() override { return fFrameAvailable != 0; }
  Ref ProduceFrame(int level) override;

  void SetTimeout(unsigned long timeout) { fTimeout = timeout; }
  unsigned long Timeout() const { return fTimeout; }
  void ReadHeader(uint32_t* a, uint32_t* b);
  void ReadData(void* buffer, long count);
  long LoadPackage();

 private:
  TTaskSafeRingBuffer* fRing;
  unsigned long fPause;
  unsigned long fTimeout;
  TTaskSafeRingPipe* fPipe;
  unsigned char fFrameAvailable;
};

class PKivoOutTranslator : public POutTranslator {
 public:
  static const TClassInfo kClassInfo;
  void New();
  void Delete();

  long Init(void* settings) override;
  long Idle() override { return kKivoIdleTime; }
  void ConsumeFrame(const RefVar& object, int depth, long indent) override;
  void Flush() override { FlushText(); }
  void Prompt(int level) override {}
  long Print(const char* format, ...) override;
  void Putc(int character) override;
  void EnterBreakLoop(int level) override;
  void ExitBreakLoop() override;
  void StackTrace(void* interpreter) override;
  void ExceptionNotify(Exception* exception) override;

  void SetTimeout(unsigned long timeout) { fTimeout = timeout; }
  unsigned long Timeout() const { return fTimeout; }
  void SendHeader(uint32_t a, uint32_t b);
  void SendCommand(uint32_t a, uint32_t b) { SendHeader(a, b); }
  void SendData(const void* buffer, long count);
  void ConsumeFrameReally(const RefVar& object);
  void ConsumeExceptionFrame(const RefVar& object, const char* name);

 private:
  void PrintText(const char* text, long length);
  void FlushText();

  TTaskSafeRingBuffer* fRing;
  unsigned long fPause;
  unsigned long fTimeout;
  char* fText;
  long fTextSize;
  long fPosition;
  long fRoom;
  TTaskSafeRingPipe* fPipe;
};

class PSerialInTranslator : public PInTranslator {
 public:
  static const TClassInfo kClassInfo;
  void New();
  void Delete();

  long Init(void* settings) override;
  long Idle() override { return kKivoIdleTime; }
  bool FrameAvailable() override;
  Ref ProduceFrame(int level) override;

 private:
  TTaskSafeRingBuffer* fRing;
  char* fLine;
  long fSize;
};

class PSerialOutTranslator : public POutTranslator {
 public:
  static const TClassInfo kClassInfo;
  void New();
  void Delete();

  long Init(void* settings) override;
  long Idle() override { return kKivoIdleTime; }
  void ConsumeFrame(const RefVar& object, int depth, long indent) override;
  void Flush() override;
  void Prompt(int level) override;
  long Print(const char* format, ...) override;
  void Putc(int character) override;
  void EnterBreakLoop(int level) override;
  void ExitBreakLoop() override;
  void StackTrace(void* interpreter) override;
  void ExceptionNotify(Exception* exception) override;

 private:
  TTaskSafeRingBuffer* fRing;
  char* fLine;
  long fSize;
};

// Each answers 0 or an error and sets *out to the translator or to null (-1 for a null out).
long CreateKivoInTranslator(PInTranslator** out, const char* className, TTaskSafeRingBuffer* ring);
long CreateKivoOutTranslator(POutTranslator** out, const char* className, TTaskSafeRingBuffer* ring);
long CreateSerialInTranslator(PInTranslator** out, TTaskSafeRingBuffer* ring);
long CreateSerialOutTranslator(POutTranslator** out, TTaskSafeRingBuffer* ring);

// The read-eval-print loop's idle handler for 'rep ' in class 'velt': one step of the loop each time
// its idle timer falls due.
class TREPEventHandler : public TAEventHandler {
 public:
  void IdleProc(TUMsgToken* token, unsigned long* size, TAEvent* event) override;
};
extern TREPEventHandler* gREPEventHandler;

// Registers the eight translator classes and makes the loop's idle handler (its timer not started).
void KivoInit();
// Starts the idle timer at the translators' idle time, or stops it when they want none.
void ResetREPIdler();
// One step of the loop as the idle handler runs it, then a shutdown marked meanwhile (tests).
void KivoREPStep();

// ----- The nub -----

class TKivoNub {
 public:
  TKivoNub() = default;
  ~TKivoNub();
  TKivoNub(const TKivoNub&) = delete;
  TKivoNub& operator=(const TKivoNub&) = delete;

  long Init(TOptionArray* open, TOptionArray* bind, TOptionArray* connect, const char* inClassName,
            const char* outClassName, bool plainText);
  long StartListener();
  long StopListener();
  long DownloadPackage();
  long ReadCommand(uint32_t* word, uint32_t* length);
  long DoCommand();
  long HandleCodeBlock(uint32_t length);
  long DeletePackage(uint32_t length);
  long SendResult(long code);
  long SendTextHeader(long count);
  long SendRef(uint32_t word, const RefVar& object);
  long EnterBreakLoop();
  long ExitBreakLoop();
  long ExceptionNotify(Exception* exception);

  // Whether the task took the option arrays (they are then not the caller's to delete).
  bool TaskOwnsOptions() const { return fTaskStarted; }
  bool IsConnected() const { return fConnected; }
  bool IsProtocol() const { return fProtocol; }
  PKivoInTranslator* ProtocolIn() const { return fProtocolIn; }
  PKivoOutTranslator* ProtocolOut() const { return fProtocolOut; }

  // The shutdown marked while the nub's own code ran.
  bool ShutdownPending() const { return fShutdownPending; }
  long PendingCode() const { return fShutdownCode; }
  void MarkShutdown(long code);
  bool IsBusy() const { return fBusy > 0; }
  void Enter() { ++fBusy; }
  void Leave() { --fBusy; }

 private:
  void SetTimeouts(uint32_t seconds);

  PInTranslator* fSavedIn = nullptr;
  POutTranslator* fSavedOut = nullptr;
  bool fSaved = false;
  PInTranslator* fOwnIn = nullptr;
  POutTranslator* fOwnOut = nullptr;
  PKivoInTranslator* fProtocolIn = nullptr;
  PKivoOutTranslator* fProtocolOut = nullptr;
  TTaskSafeRingBuffer* fInputRing = nullptr;
  TTaskSafeRingBuffer* fOutputRing = nullptr;
  TUPort fTaskPort;
  bool fPortKnown = false;
  bool fTaskStarted = false;
  bool fProtocol = false;
  bool fConnected = false;
  bool fShutdownPending = false;
  long fShutdownCode = 0;
  int fBusy = 0;
};

extern TKivoNub* gKivoNub;

// Makes gKivoNub (left there even on failure: the caller deletes it) and initialises it. `connection`
// is an integer connection type or an options frame.
long CreateNub(const RefVar& connection, const RefVar& plainText, const RefVar& inClassName,
               const RefVar& outClassName);
// Stops and deletes the nub and reports the code (not 0, -1 or -36006). While the nub's own code runs
// the shutdown is only marked.
void KivoShutdown(long code);
// Carries out a shutdown marked while the nub's code ran, once none of it runs any more.
void KivoRunPendingShutdown();
long KivoStackTrace(void* interpreter);

// The six script functions.
void RegisterKivoNatives();
Ref FKivoListener(const RefVar& rcvr, const RefVar& enable, const RefVar& connection, const RefVar& plainText,
                  const RefVar& inClassName, const RefVar& outClassName);
Ref FKivoDownload(const RefVar& rcvr, const RefVar& connection, const RefVar& plainText,
                  const RefVar& inClassName, const RefVar& outClassName);
Ref FKivoSend(const RefVar& rcvr, const RefVar& object);
Ref FKivoAlive(const RefVar& rcvr);
Ref FSetupTetheredListener(const RefVar& rcvr, const RefVar& enable, const RefVar& connection,
                           const RefVar& plainText);
Ref FpkgDownload(const RefVar& rcvr, const RefVar& connection, const RefVar& plainText);
