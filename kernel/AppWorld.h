// Fork worlds and application worlds. A fork world lets several tasks take turns at one world under a
// shared mutex: a task that has to wait hands the world's event loop to a new fork task and ends once
// its work is done. An application world owns a port, waits on it and dispatches the events of the
// messages it receives to the handlers installed in it.
#pragma once

#include "base/List.h"
#include "kernel/Events.h"
#include "kernel/UserPorts.h"
#include "kernel/UserSemaphores.h"
#include "kernel/UserTasks.h"

constexpr unsigned long kSendCompletionBit = 0x2000000;
constexpr unsigned long kContentsToFetchBit = 0x1000000;
constexpr long kAENoHandler = -14100;
constexpr unsigned long kAppWorldBufferSize = 512;
constexpr unsigned long kUnblockEventId = AEventCode("sync");

// What a world and all its forks share.
struct SForkShared {
  TULockingSemaphore fMutex;
  long fLiveCount = 0;
  long fStartedCount = 0;
};

class TForkWorld : public TUTaskWorld {
 public:
  TForkWorld() = default;
  ~TForkWorld() override = default;

  unsigned long GetSizeOf() override { return sizeof(TForkWorld); }
  long TaskConstructor() override;
  void TaskDestructor() override;
  void TaskMain() override;
  virtual long ForkInit(TForkWorld* main);
  virtual long ForkConstructor(TForkWorld* main) { return 0; }
  virtual void ForkDestructor() {}
  virtual long MainInit(unsigned long name, unsigned long stackSize);
  virtual long MainInit(unsigned long name, unsigned long stackSize, unsigned long priority,
                        unsigned long environmentId);
  virtual long MainConstructor() { return 0; }
  virtual void MainDestructor() {}
  virtual long PreMain() { return 0; }
  virtual void TheMain() = 0;
  virtual void PostMain() {}
  // Called with 1 each time the task takes the world mutex and with 0 each time it gives it up.
  virtual void ForkSwitch(unsigned char in) {}
  // A template of a fork, deleted by `Fork`; none for a world that never forks.
  virtual TForkWorld* MakeFork() { return nullptr; }

  // Hands the world to a new fork task (from `MakeFork` when `fork` is null); 0 when no fork is made.
  long Fork(TForkWorld* fork = nullptr);
  unsigned char EnableForking(unsigned char on);
  // A world whose tasks run scripts turns this on: its waiting tasks then take the world back only as
  // `gForkResumeCheck` allows. Forks made afterwards inherit it.
  void EnableResumeCheck(unsigned char on) { fResumeChecked = on; }
  bool ChecksResume() const { return fResumeChecked != 0; }
  long AcquireMutex();
  long ReleaseMutex();
  long Yield();

  bool IsMain() const { return fMain != 0; }
  bool IsServing() const { return fServing != 0; }
  bool IsRunning() const { return fRunning != 0; }
  SForkShared* GetShared() const { return fShared; }

 protected:
  SForkShared* fShared = nullptr;
  unsigned char fMain = 1;
  unsigned char fServing = 1;
  unsigned char fRunning = 0;
  unsigned char fForkingEnabled = 1;
  unsigned char fResumeChecked = 0;
  TForkWorld* fMainWorld = nullptr;
  unsigned long fStackSize = 6000;
  unsigned long fPriority = 10;
  unsigned long fName = 0;
};

// The state of one event loop: its port, the message being handled and its reply.
class TAppWorldState {
 public:
  TAppWorldState() { fBufferPtr = reinterpret_cast<TAEvent*>(fBuffer); }
  ~TAppWorldState();
  TAppWorldState(const TAppWorldState&) = delete;
  TAppWorldState& operator=(const TAppWorldState&) = delete;

  // A new port that the state owns; a handle it does not own; a new handle on an existing port id.
  long Init();
  long Init(TUPort* port);
  long Init(unsigned long portId);
  // Runs the calling task's world's event loop on this state; an exception ends it.
  void NestedEventLoop();
  void TerminateNestedEventLoop() { fTerminate = 1; }

  long fLastResult = 0;
  TUPort* fPort = nullptr;
  TUMsgToken fToken;
  unsigned long fSize = kAppWorldBufferSize;
  unsigned long fReplySize = 0;
  unsigned long fMsgType = 0;
  unsigned long fFilter = 0xFFFFFFFF;
  unsigned char fTerminate = 0;
  unsigned char fTokenOnly = 0;
  unsigned char fNoWait = 0;
  unsigned char fOwnsPort = 0;
  TAEvent* fBufferPtr;
  TUMsgToken* fCurrentToken = nullptr;
  alignas(8) unsigned char fBuffer[kAppWorldBufferSize] = {};

 private:
  friend class TAppWorld;
  bool fOwnsHandleOnly = false;  // a handle on another's port: deleted, the port is kept
};

class TAppWorld : public TForkWorld, public TAEventWorld {
 public:
  TAppWorld() = default;
  ~TAppWorld() override = default;

  unsigned long GetSizeOf() override { return sizeof(TAppWorld); }
  long ForkInit(TForkWorld* main) override;
  long ForkConstructor(TForkWorld* main) override;
  void ForkDestructor() override;
  long MainConstructor() override;
  void MainDestructor() override;
  void TheMain() override;
  virtual long Init(unsigned long name, unsigned char registerPort, unsigned long stackSize);
  virtual long Init(unsigned long name, unsigned char registerPort, unsigned long stackSize,
                    unsigned long priority, unsigned long environmentId);
  virtual void InterruptHandler(unsigned long*, TAEvent*) {}
  virtual long AEDispatch(unsigned long type, TUMsgToken* token, unsigned long* size, TAEvent* event);

  TUPort* GetMyPort() override { return fCurrentState->fPort; }
  TTimerQueue* GetTimerQueue() override { return fTimerQueue; }
  long GetError() const { return fCurrentState->fLastResult; }
  void SetFilter(unsigned long bits) { fCurrentState->fFilter |= bits; }
  void ClearFilter(unsigned long bits) { fCurrentState->fFilter &= ~bits; }
  unsigned char TokenOnly() const { return fCurrentState->fTokenOnly; }
  void SetTokenOnly(unsigned char on) { fCurrentState->fTokenOnly = on; }

  long AEInstallHandler(TAEventHandler* handler) override;
  long AERemoveHandler(TAEventHandler* handler) override;
  void AEInstallIdleHandler(TAEventHandler*) {}
  void AERemoveIdleHandler(TAEventHandler*) {}
  TAEventHandler* AEFindHandler(unsigned long eventID, unsigned long eventClass);
  long AEGetCollectedEvent(unsigned long type, TUMsgToken* token, unsigned long* size, TAEvent** event,
                           unsigned long* refCon);

  void AEDeferReply() override { fCurrentState->fCurrentToken = nullptr; }
  void AESetReply(unsigned long size);
  void AESetReply(unsigned long size, TAEvent* reply) override;
  void AESetReply(TUMsgToken* token) override;
  void AESetReply(TUMsgToken* token, unsigned long size, TAEvent* reply) override;
  long AEReplyImmed() override;
  TUMsgToken* AEGetMsgToken() const { return fCurrentState->fCurrentToken; }
  unsigned long AEGetMsgType() const { return fCurrentState->fMsgType; }
  TAEvent* AEGetAEvent() const { return fCurrentState->fBufferPtr; }
  unsigned long AEGetMsgSize() const { return fCurrentState->fSize; }

  void AEventLoop() { AEventLoop(fOwnState); }
  void AEventLoop(TAppWorldState* state);
  void AEventLoop(TAppWorldState*, TUMsgToken*) {}
  void AETerminateLoop() { fCurrentState->fTerminate = 1; }
  // A loop on a new state over the current state's port. An exception ends it, and the state that was
  // current before it is current again.
  void NestedEventLoop();

  TAppWorldState* GetOwnState() const { return fOwnState; }
  TAppWorldState* GetCurrentState() const { return fCurrentState; }

 private:
  friend class TAppWorldState;

  unsigned long fPortName = 0;
  TAppWorldState* fOwnState = nullptr;
  TAppWorldState* fCurrentState = nullptr;
  CItemComparer fItemComparer;
  TAEventComparer fEventComparer;
  TAEHandlerComparer fHandlerComparer;
  CSortedList* fHandlers = nullptr;
  TTimerQueue* fTimerQueue = nullptr;
  unsigned long fBroadcastId = kBroadcastEventId;
};

// What a world's tasks leave on the one interpreter they share, as the interpreter reports it: `Mark` is
// taken as a task gives its world to a fork to wait, `Clear` says whether everything pushed since that
// mark is gone again. In a world that checks resumes, a waiting task woken while a script run by a fork
// is still under way (the script woke it, or made a waiting call of its own) takes the world back only
// once that script is over, so the two never interleave their states. None installed: a woken task goes
// on at once.
struct SForkResumeCheck {
  long (*Mark)();
  bool (*Clear)(long mark);
};
extern const SForkResumeCheck* gForkResumeCheck;

// A task that waits for its world's handler to unblock it while a fork serves the world.
class TPseudoSyncState {
 public:
  TPseudoSyncState() = default;
  ~TPseudoSyncState();
  TPseudoSyncState(const TPseudoSyncState&) = delete;
  TPseudoSyncState& operator=(const TPseudoSyncState&) = delete;

  long Init();
  long Block(unsigned long timeout);
  long Unblock();

 private:
  TUPort* fPort = nullptr;
};

class TUnblockEvent : public TAEvent {
 public:
  explicit TUnblockEvent(TPseudoSyncState* state) : fState(state) { fEventID = kUnblockEventId; }
  TPseudoSyncState* fState;
};

// The calling task's fork world, or null.
TForkWorld* GetForkWorld();
