/*
 * Lets several tasks take turns at one world under a shared mutex, and runs the event loop that
 * feeds messages from a port to handlers. A started task goes through TaskConstructor, TaskMain
 * (which takes the mutex and calls TheMain) and TaskDestructor. The event loop gives the mutex up
 * while it waits in Receive and holds it while it dispatches. A handler that has to wait calls
 * Fork: a new task then serves the same port with the same handler list and timer queue, and the
 * old task leaves its loops once its current dispatch returns. The fServing flag moves with that
 * hand-over and decides which task finally tears the world down.
 */
#include "kernel/AppWorld.h"

#include "base/Exceptions.h"
#include "kernel/GenericCalls.h"
#include "kernel/NameServer.h"
#include "kernel/Scheduler.h"
#include "kernel/Task.h"
#include "kernel/TaskSafeRing.h"
#include "kernel/UserTime.h"
#include "kernel/host/KernelErrors.h"

namespace {

// MainConstructor registers the port under this type and MainDestructor unregisters with the same
// one, so the two must stay equal.
constexpr char kWorldPortType[] = "TUPort";

// The port name's four characters, most significant first.
void PortNameText(unsigned long code, char (&text)[5]) {
  // The shifts run 24, 16, 8, 0: a code of 0x41424344 gives "ABCD".
  for (int i = 0; i < 4; ++i)
    text[i] = static_cast<char>(code >> (24 - 8 * i));
  text[4] = 0;
}

// A task outside any fork world has nothing to hand over, which counts as success.
long PauseFork() {
  TForkWorld* world = GetForkWorld();
  return world != nullptr ? world->Fork() : 0;
}

void PauseRelease() {
  if (TForkWorld* world = GetForkWorld()) world->ReleaseMutex();
}

void PauseAcquire() {
  if (TForkWorld* world = GetForkWorld()) world->AcquireMutex();
}

const SForkWorldPause kForkWorldPause{PauseFork, PauseRelease, PauseAcquire};

// The pauses of fork-aware rings act on the calling task's fork world from the start.
const bool kPauseInstalled = [] {
  gForkWorldPause = &kForkWorldPause;
  return true;
}();

}  // namespace

TForkWorld* GetForkWorld() {
  TTask* task = gCurrentTask.load();
  // The size test comes before the cast because dynamic_cast reads the object's type information,
  // so the task's data area must be large enough to hold a world behind the globals. A world of
  // another kind then gives null.
  if (task == nullptr || task->fTaskDataSize < kTaskGlobalsBytes + sizeof(TUTaskWorld)) return nullptr;
  return dynamic_cast<TForkWorld*>(static_cast<TUTaskWorld*>(GetGlobals()));
}

// ----- TForkWorld -----

long TForkWorld::MainInit(unsigned long name, unsigned long stackSize) {
  // The values are kept in the world as well as passed to StartTask, since ForkInit copies them
  // from here into each fork.
  fName = name;
  fStackSize = stackSize;
  return StartTask(true, false, 0, fStackSize, fPriority, fName);
}

long TForkWorld::MainInit(unsigned long name, unsigned long stackSize, unsigned long priority,
                          unsigned long environmentId) {
  fName = name;
  fStackSize = stackSize;
  fPriority = priority;
  return StartTask(true, false, 0, fStackSize, fPriority, fName, environmentId);
}

long TForkWorld::TaskConstructor() {
  if (fMain != 0) {
    auto* shared = new SForkShared;
    // If the mutex cannot be made, fShared stays null, and TaskDestructor takes that as the sign
    // that there is nothing to undo.
    if (long result = shared->fMutex.Init()) {
      delete shared;
      return result;
    }
    fShared = shared;
    // Counted before MainConstructor runs, so that TaskDestructor's decrement balances even when
    // MainConstructor fails.
    ++fShared->fLiveCount;
    ++fShared->fStartedCount;
    return MainConstructor();
  }
  // A fork already has the record: ForkInit copied the pointer from the world that forked.
  ++fShared->fLiveCount;
  ++fShared->fStartedCount;
  return ForkConstructor(fMainWorld);
}

void TForkWorld::TaskMain() {
  if (AcquireMutex() == 0) {
    // Set only with the mutex held; until then Fork refuses to hand the world on.
    fRunning = 1;
    if (fMain != 0) {
      // fServing is read again after PreMain and after TheMain because a Fork inside either clears
      // it. A task that handed the world on thus skips what is left, and PostMain falls to the
      // task still serving at the end.
      if (PreMain() == 0 && fServing != 0) TheMain();
    } else {
      TheMain();
    }
    if (fServing != 0) PostMain();
  }
  ReleaseMutex();
}

// The serving world ends the world (its main destructor), but the shared record goes only with the last
// of the world's tasks: a task that forked may still be ending after the fork serving the world has
// gone, and its release of the mutex and its own count still use the record.
void TForkWorld::TaskDestructor() {
  if (fShared == nullptr) return;  // the constructor failed before the shared record was made
  SForkShared* shared = fShared;
  --shared->fLiveCount;
  // A main task that forked has fServing 0 and cleans up only its own part, and so does a fork
  // that never got to run. A serving main task, or a fork that ran and still serves, takes down
  // the whole world.
  if (fServing == 0 || (fMain == 0 && fRunning == 0))
    ForkDestructor();
  else
    MainDestructor();
  fShared = nullptr;
  if (shared->fLiveCount == 0) delete shared;
}

long TForkWorld::ForkInit(TForkWorld* main) {
  fMain = 0;
  fShared = main->fShared;
  // The argument is the world that called Fork, which may itself be a fork, so this is the direct
  // predecessor and not necessarily the first world.
  fMainWorld = main;
  fStackSize = main->fStackSize;
  fPriority = main->fPriority;
  fName = main->fName;
  fForkingEnabled = main->fForkingEnabled;
  fResumeChecked = main->fResumeChecked;
  return 0;
}

// Takes ownership of the template and deletes it on every path, including the refusals. A result
// of 0 therefore means either that a fork was started or that none was wanted; a caller that must
// know can look at IsServing.
long TForkWorld::Fork(TForkWorld* fork) {
  if (fForkingEnabled == 0 || fRunning == 0) {
    delete fork;
    return 0;
  }
  if (fork == nullptr) {
    // This task has already handed the world on, so a second wait in the same handler needs no
    // further fork.
    if (fServing == 0) return 0;
    fork = MakeFork();
    if (fork == nullptr) return kOSErrNoKernelObjectMemory;
  }
  long result = fork->ForkInit(this);
  if (result == 0) {
    result = fork->StartTask(true, false, 0, fork->fStackSize, fork->fPriority, fork->fName);
    if (result == 0) {
      // The new task's id is read from the template, so this must come before the delete below.
      // fServing is cleared only after a successful start; on failure this task goes on serving.
      SetBequeathId(fork->GetMyTask()->GetId());
      fServing = 0;
    }
  }
  delete fork;
  return result;
}

unsigned char TForkWorld::EnableForking(unsigned char on) {
  unsigned char old = fForkingEnabled;
  fForkingEnabled = on;
  return old;
}

long TForkWorld::AcquireMutex() {
  long result = fShared->fMutex.Acquire(0);
  // The hook follows the acquire here and comes before the release in ReleaseMutex, so in normal
  // running an override works with the mutex held.
  ForkSwitch(1);
  return result;
}

long TForkWorld::ReleaseMutex() {
  ForkSwitch(0);
  long result = fShared->fMutex.Release();
  // A release that reports kOSErrSemaphoreWouldBlock counts as success, as it does in Yield.
  return result == kOSErrSemaphoreWouldBlock ? 0 : result;
}

long TForkWorld::Yield() {
  ForkSwitch(0);
  long result = fShared->fMutex.Release();
  if (result != 0 && result != kOSErrSemaphoreWouldBlock) return result;
  result = fShared->fMutex.Acquire(0);
  ForkSwitch(1);
  return result;
}

// ----- TAppWorldState -----

TAppWorldState::~TAppWorldState() {
  // A port borrowed through Init(TUPort*) sets neither flag and is left to its owner.
  if (fOwnsPort != 0 || fOwnsHandleOnly) delete fPort;
}

long TAppWorldState::Init() {
  auto* port = new TUPort;
  if (long result = port->Init()) {
    delete port;
    return result;
  }
  // Stored only once the port is initialised, so a failed Init leaves the state without a port.
  fPort = port;
  fOwnsPort = 1;
  return 0;
}

long TAppWorldState::Init(TUPort* port) {
  fPort = port;
  fOwnsPort = 0;
  return 0;
}

long TAppWorldState::Init(unsigned long portId) {
  fPort = new TUPort(portId);
  fOwnsHandleOnly = true;
  return 0;
}

void TAppWorldState::NestedEventLoop() {
  auto* world = dynamic_cast<TAppWorld*>(GetForkWorld());
  if (world == nullptr) return;
  TAppWorldState* previous = world->GetCurrentState();
  TExceptionHandler handler;
  // AEventLoop puts the previous state back itself when it ends normally; after an exception that
  // step was skipped and is done here from the saved pointer.
  if (handler.Run([&] { world->AEventLoop(this); }) != nullptr) {
    fTerminate = 1;
    world->fCurrentState = previous;
  }
}

// ----- TAppWorld -----

long TAppWorld::Init(unsigned long name, unsigned char registerPort, unsigned long stackSize) {
  // Left at 0 the port stays unregistered: MainConstructor and MainDestructor both test the name
  // before they go to the name server.
  if (registerPort != 0) fPortName = name;
  fName = name;
  fStackSize = stackSize;
  return StartTask(true, false, 0, fStackSize, fPriority, fName);
}

long TAppWorld::Init(unsigned long name, unsigned char registerPort, unsigned long stackSize,
                     unsigned long priority, unsigned long environmentId) {
  if (registerPort != 0) fPortName = name;
  return MainInit(name, stackSize, priority, environmentId);
}

long TAppWorld::MainConstructor() {
  fOwnState = new TAppWorldState;
  fCurrentState = fOwnState;
  // The port has to exist before its id can be registered. An early return here or below leaves
  // fHandlers null, which MainDestructor allows for.
  if (long result = fOwnState->Init()) return result;
  if (fPortName != 0) {
    char name[5];
    PortNameText(fPortName, name);
    TUNameServer nameServer;
    if (long result = nameServer.RegisterName(name, kWorldPortType, fOwnState->fPort->GetId(), 0))
      return result;
  }
  fHandlers = new CSortedList(&fHandlerComparer);
  fTimerQueue = new TTimerQueue;
  return 0;
}

// Run by the task that serves the world at its end. The handler list and timer queue are shared by
// pointer with the forks, so a task that has handed the world on must not free them. Handlers go
// first, while the list they remove themselves from still exists.
void TAppWorld::MainDestructor() {
  if (fHandlers != nullptr) {
    // Each head's destructor takes it out of the list.
    while (fHandlers->Count() > 0)
      delete static_cast<TAEventHandler*>(fHandlers->At(0));
  }
  if (fPortName != 0) {
    char name[5];
    PortNameText(fPortName, name);
    TUNameServer nameServer;
    nameServer.UnRegisterName(name, kWorldPortType);
  }
  delete fOwnState;
  fOwnState = nullptr;
  fCurrentState = nullptr;
  delete fHandlers;
  fHandlers = nullptr;
  delete fTimerQueue;
  fTimerQueue = nullptr;
}

long TAppWorld::ForkInit(TForkWorld* main) {
  long result = TForkWorld::ForkInit(main);
  auto* app = static_cast<TAppWorld*>(main);
  fPortName = app->fPortName;
  // Shared, not copied: handlers installed by one task are seen by the others, with the world
  // mutex keeping their use in turn. The loop states are per task, so the fork starts with none
  // and gets its own in ForkConstructor.
  fHandlers = app->fHandlers;
  fTimerQueue = app->fTimerQueue;
  fOwnState = nullptr;
  fCurrentState = nullptr;
  return result;
}

long TAppWorld::ForkConstructor(TForkWorld* main) {
  auto* app = static_cast<TAppWorld*>(main);
  fOwnState = new TAppWorldState;
  fCurrentState = fOwnState;
  // A new handle on the same port id, so messages sent to the world keep arriving although another
  // task now receives them.
  fOwnState->Init(app->fOwnState->fPort->GetId());
  // Ends the forking task's innermost loop after its current dispatch. Outer loops of that task
  // are not marked; they stop at their next pass, when AEventLoop finds fServing 0.
  if (app->fCurrentState != nullptr) app->fCurrentState->fTerminate = 1;
  return 0;
}

void TAppWorld::ForkDestructor() {
  // A fork's own state holds a handle on the main world's port; a main world that forked keeps its
  // state for the fork that now serves its port.
  if (fMain == 0) {
    delete fOwnState;
    fOwnState = nullptr;
  }
}

void TAppWorld::TheMain() {
  AEventLoop(fCurrentState);
}

// The sorted list holds one head for each key, and handlers with an equal key hang on a chain
// behind it. The new handler takes over the head's place; the keys compare equal, so replacing at
// the same index keeps the list sorted.
long TAppWorld::AEInstallHandler(TAEventHandler* handler) {
  long index = 0;
  fHandlerComparer.SetTestItem(handler);
  auto* head = static_cast<TAEventHandler*>(fHandlers->Search(&fHandlerComparer, index));
  if (head == nullptr) {
    handler->AddHandler(nullptr);
    fHandlers->Insert(handler);
  } else {
    handler->AddHandler(head);
    fHandlers->ReplaceAt(index, handler);
  }
  return 0;
}

long TAppWorld::AERemoveHandler(TAEventHandler* handler) {
  long index = 0;
  fHandlerComparer.SetTestItem(handler);
  auto* head = static_cast<TAEventHandler*>(fHandlers->Search(&fHandlerComparer, index));
  if (head == nullptr) return 0;
  TAEventHandler* newHead = handler->RemoveHandler(head);
  // RemoveHandler returns the chain's head after the removal: null when the chain is now empty, a
  // different handler when the old head itself went, the same head when the list needs no change.
  if (newHead == nullptr)
    fHandlers->RemoveAt(index);
  else if (newHead != head)
    fHandlers->ReplaceAt(index, newHead);
  return 0;
}

TAEventHandler* TAppWorld::AEFindHandler(unsigned long eventID, unsigned long eventClass) {
  // fEventComparer searches by event rather than by handler, so a temporary event carries the
  // class and id. The result is the head of the matching chain, or null.
  TAEvent key;
  key.fEventClass = eventClass;
  key.fEventID = eventID;
  long index = 0;
  fEventComparer.SetTestItem(&key);
  return static_cast<TAEventHandler*>(fHandlers->Search(&fEventComparer, index));
}

// For a completed send, *event is pointed at the reply in shared memory; for contents still to be
// fetched, they are copied into the buffer *event already points at, which must hold
// kAppWorldBufferSize bytes. With neither bit set nothing is changed and 0 is returned.
long TAppWorld::AEGetCollectedEvent(unsigned long type, TUMsgToken* token, unsigned long* size,
                                    TAEvent** event, unsigned long* refCon) {
  long result = 0;
  if ((type & kSendCompletionBit) != 0 && token != nullptr && token->fReplyId != 0) {
    TUSharedMem reply(token->fReplyId);
    void* address = nullptr;
    result = reply.GetSize(size, &address);
    reply.DetachId();
    if (result == 0) {
      *event = static_cast<TAEvent*>(address);
      result = token->GetUserRefCon(refCon);
    }
  } else if ((type & kContentsToFetchBit) != 0 && token != nullptr) {
    result = token->CashMessageToken(size, *event, kAppWorldBufferSize, 0, 1);
  }
  return result;
}

// These setters only record the reply; AEventLoop sends it after the handler returns, so a reply
// buffer must stay valid until then. Without a call the reply has size 0.
void TAppWorld::AESetReply(unsigned long size) {
  fCurrentState->fReplySize = size;
}

void TAppWorld::AESetReply(unsigned long size, TAEvent* reply) {
  fCurrentState->fReplySize = size;
  fCurrentState->fBufferPtr = reply;
}

void TAppWorld::AESetReply(TUMsgToken* token) {
  fCurrentState->fCurrentToken = token;
}

void TAppWorld::AESetReply(TUMsgToken* token, unsigned long size, TAEvent* reply) {
  fCurrentState->fCurrentToken = token;
  fCurrentState->fReplySize = size;
  fCurrentState->fBufferPtr = reply;
}

long TAppWorld::AEReplyImmed() {
  TAppWorldState* state = fCurrentState;
  long result = 0;
  if (state->fCurrentToken != nullptr) {
    result = state->fCurrentToken->ReplyRPC(state->fBufferPtr, state->fReplySize, 0);
    // Clearing the token keeps AEventLoop from replying a second time. After AEDeferReply it is
    // already null and the call does nothing.
    state->fCurrentToken = nullptr;
  }
  return result;
}

// The result goes back to the sender as the reply's result code when AEventLoop replies.
// Completions are looked at first because their event lies in the shared reply memory, not in the
// loop's buffer.
long TAppWorld::AEDispatch(unsigned long type, TUMsgToken* token, unsigned long* size, TAEvent* event) {
  long result = 0;
  const bool sendCompletion = (type & kSendCompletionBit) != 0;
  if (sendCompletion && token != nullptr && token->fReplyId != 0) {
    TUSharedMem reply(token->fReplyId);
    void* address = nullptr;
    unsigned long refCon = 0;
    result = reply.GetSize(size, &address);
    reply.DetachId();
    if (result == 0) {
      event = static_cast<TAEvent*>(address);
      result = token->GetUserRefCon(&refCon);
      // A refCon of 0 names no handler, so such a completion goes on to the lookup by class and id
      // below.
      if (result == 0 && refCon != 0) {
        // The handler that sent the message hears of its completion; nothing is replied.
        reinterpret_cast<TAEventHandler*>(refCon)->AECompletionProc(token, size, event);
        fCurrentState->fCurrentToken = nullptr;
        return 0;
      }
    }
  }
  if ((type & kContentsToFetchBit) != 0 && token != nullptr && event != nullptr)
    result = token->CashMessageToken(size, event, kAppWorldBufferSize, 0, 1);
  if (event == nullptr) return kAENoHandler;
  // The handlers' own results are dropped here; only a failure to fetch the contents is reported.
  if (event->fEventID == fBroadcastId) {
    // A broadcast reaches every handler, whether or not it would accept the event.
    for (long i = 0; i < fHandlers->Count(); ++i) {
      TAEHandlerIterator handlers(static_cast<TAEventHandler*>(fHandlers->At(i)));
      for (; handlers.GetCurrentHandler() != nullptr; handlers.Advance())
        handlers.GetCurrentHandler()->AEHandlerProc(token, size, event);
    }
    return result;
  }
  TAEventHandler* head = AEFindHandler(event->fEventID, event->fEventClass);
  if (head == nullptr) return kAENoHandler;
  if (sendCompletion) {
    head->AEDoComplete(token, size, event);
    // A completion answers a message this world sent, so the loop must not reply to it.
    fCurrentState->fCurrentToken = nullptr;
    return result;
  }
  return head->AEDoEvent(token, size, event);
}

// Loops nest: each call makes its state current and puts the former one back at the end, so the
// AESetReply and AEGet calls act on the innermost loop's message.
void TAppWorld::AEventLoop(TAppWorldState* state) {
  TAppWorldState* previous = fCurrentState;
  fCurrentState = state;
  for (;;) {
    // Reset on each pass because a handler may have redirected the buffer or token, or deferred
    // the reply, in the pass before.
    state->fBufferPtr = reinterpret_cast<TAEvent*>(state->fBuffer);
    state->fCurrentToken = &state->fToken;
    state->fReplySize = 0;
    state->fMsgType = 0;
    unsigned long timeout = fTimerQueue->Check();
    // Tested with the mutex held and before the next Receive, so a task that handed the world on
    // does not take messages meant for its successor.
    if (fServing == 0) break;
    // The one place where the loop lets other tasks of the world in. The state's fields and the
    // port are used without the mutex here, which works because each task waits on its own state.
    ReleaseMutex();
    unsigned long size = 0;
    long result =
        state->fPort->Receive(&size, state->fBuffer, kAppWorldBufferSize, &state->fToken, &state->fMsgType,
                              timeout, state->fFilter, state->fNoWait, state->fTokenOnly);
    AcquireMutex();
    // A timeout brings no message; the loop goes round again so that the timer queue is checked.
    if (result != kOSErrTimedOut) {
      state->fLastResult = result;
      state->fSize = size;
      long dispatched = 0;
      // A message longer than the 512-byte buffer, say 600 bytes, is still dispatched, and its
      // sender still gets a reply.
      if (result == 0 || result == kOSErrSizeTooLargeError) {
        dispatched = AEDispatch(state->fMsgType, state->fCurrentToken, &state->fSize, state->fBufferPtr);
        if (state->fCurrentToken != nullptr && state->fCurrentToken->fReplyId != 0)
          state->fCurrentToken->ReplyRPC(state->fBufferPtr, state->fReplySize, dispatched);
      }
    }
    if (state->fTerminate != 0) break;
  }
  // Cleared so that the same state can be run again.
  state->fTerminate = 0;
  fCurrentState = previous;
}

void TAppWorld::NestedEventLoop() {
  TAppWorldState state;
  // The port is borrowed, so the nested loop receives the same messages as the outer one and the
  // local state's destructor leaves the port alone.
  state.Init(fCurrentState->fPort);
  TAppWorldState* previous = fCurrentState;
  TExceptionHandler handler;
  if (handler.Run([&] { AEventLoop(&state); }) != nullptr) {
    // The loop did not get to restore the state it replaced.
    fCurrentState->fTerminate = 1;
    fCurrentState = previous;
  }
}

// ----- TPseudoSyncState -----

const SForkResumeCheck* gForkResumeCheck = nullptr;

TPseudoSyncState::~TPseudoSyncState() {
  delete fPort;
}

long TPseudoSyncState::Init() {
  fPort = new TUPort;
  // A failed port is still kept and is freed by the destructor. Block and Unblock use fPort
  // without a test, so Init comes first.
  return fPort->Init();
}

// Call with the world mutex held; it is held again on return, also after a timeout. The fork comes
// before the wait so that a task is there to run the handler that calls Unblock.
long TPseudoSyncState::Block(unsigned long timeout) {
  TForkWorld* world = GetForkWorld();
  if (world == nullptr) return kOSErrNotATask;
  if (long result = world->Fork()) return result;
  const SForkResumeCheck* check = world->ChecksResume() ? gForkResumeCheck : nullptr;
  // Taken before the mutex is released, while no fork can yet have pushed anything, so that Clear
  // later measures only what came after.
  const long mark = check != nullptr ? check->Mark() : 0;
  world->ReleaseMutex();
  unsigned char event[24] = {};
  unsigned long size = 0;
  long result = fPort->Receive(&size, event, sizeof event, nullptr, nullptr, timeout, kMsgFilterAny);
  world->AcquireMutex();
  // Woken while a fork's script still runs above this task's own: give the world back until that script
  // is over. Sleeping lets the fork, which waits for the mutex, have it.
  while (check != nullptr && !check->Clear(mark)) {
    world->ReleaseMutex();
    Sleep(kMilliseconds);
    world->AcquireMutex();
  }
  return result;
}

long TPseudoSyncState::Unblock() {
  TForkWorld* world = GetForkWorld();
  TUnblockEvent event(this);
  // The mutex is given up for the send and taken back afterwards, so a caller in a fork world must
  // hold it. A caller without a world only sends.
  if (world != nullptr) world->ReleaseMutex();
  fPort->SendGoo(kLocalOwnMessage, 0, &event, sizeof event, 0);
  return world != nullptr ? world->AcquireMutex() : 0;
}
