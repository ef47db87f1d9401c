// The exception chain and its dispatch. Chain heads are chosen by processor mode: the task's globals
// in user mode, two globals for the interrupt modes. Nothing here allocates.
#include "base/Exceptions.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/BaseErrors.h"
#include "base/KernelHandles.h"
#include "kernel/host/HostMachine.h"
#include "kernel/host/KernelErrors.h"
#include "kernel/host/Reboot.h"
#include "kernel/host/TaskGlobals.h"

CatchHeader* gFIQFirstCatch = nullptr;
CatchHeader* gIRQFirstCatch = nullptr;

namespace {

// The kind of a catch record that `ExitHandler` has unlinked: `Run` makes it a catch record again
// before linking it, and a throw never sees it, since it is on no chain.
constexpr uint32_t kExitedCatchRecord = 3;

// The processor modes by their low four bits, which are what tell them apart.
constexpr unsigned long kUserModeBits = kUserMode & kCPUModeMask;
constexpr unsigned long kFIQModeBits = kFIQMode & kCPUModeMask;
constexpr unsigned long kIRQModeBits = kIRQMode & kCPUModeMask;

// The word that holds the head of the current mode's chain, or null in a mode without one. In user
// mode it is the word just before `gCurrentGlobals`.
CatchHeader** ChainHead() {
  switch (GetCPUMode() & kCPUModeMask) {
    case kUserModeBits:
      if (gCurrentGlobals == nullptr) return nullptr;
      return reinterpret_cast<CatchHeader**>(gCurrentGlobals - 1);
    case kFIQModeBits:
      return &gFIQFirstCatch;
    case kIRQModeBits:
      return &gIRQFirstCatch;
    default:
      return nullptr;
  }
}

[[noreturn]] void Unhandled(const char* name, void* data, ExceptionDestructor destructor) {
  unsigned long mode = GetCPUMode() & kCPUModeMask;
  if (mode == kUserModeBits && gCurrentMonitorId != 0) gKernelCalls.monitorThrow(name, data, destructor);
  if (mode == kUserModeBits || mode == kFIQModeBits || mode == kIRQModeBits) {
    char message[256];
    if (ExceptionDataKind(name) == EExceptionData::kMessage) {
      std::snprintf(message, sizeof message, "Unhandled exception: %s--warm reboot!",
                    data != nullptr ? static_cast<const char*>(data) : "");
    } else {
      std::snprintf(message, sizeof message, "Unhandled exception %s, warm reboot!", name);
    }
    std::fprintf(stderr, "%s\n", message);
    if (data != nullptr && destructor != nullptr) destructor(data);
    EnterFIQAtomic();
    Reboot(kOSErrRebootRequested, 0, false);
  }
  // Every caller assumes a throw does not return; with nothing left to run, the process ends.
  std::fflush(stderr);
  std::abort();
}

}  // namespace

void InitializeExceptionGlobals(uintptr_t* chainHead) {
  *chainHead = 0;
}

CatchHeader* GetExceptionHandler() {
  CatchHeader** head = ChainHead();
  return head != nullptr ? *head : nullptr;
}

void SetExceptionHandler(CatchHeader* handler) {
  if (CatchHeader** head = ChainHead()) *head = handler;
}

void AddExceptionHandler(CatchHeader* handler) {
  CatchHeader** head = ChainHead();
  if (head == nullptr) {
    handler->next = nullptr;
    return;
  }
  handler->next = *head;
  *head = handler;
}

void RemoveExceptionHandler(CatchHeader* handler) {
  if (CatchHeader** head = ChainHead()) *head = handler->next;
}

int Subexception(const char* name, const char* prefix) {
  size_t length = std::strlen(prefix);
  if (std::strncmp(name, prefix, length) == 0) return 1;
  for (const char* part = std::strchr(name, ';'); part != nullptr; part = std::strchr(part + 1, ';')) {
    if (std::strncmp(part + 1, prefix, length) == 0) return 1;
  }
  return 0;
}

EExceptionData ExceptionDataKind(const char* name) {
  if (Subexception(name, exTypeRef)) return EExceptionData::kRefStruct;
  if (Subexception(name, exMsgException)) return EExceptionData::kMessage;
  return EExceptionData::kWord;
}

const char* ExceptionMessage(const Exception* exception) {
  if (ExceptionDataKind(exception->name) != EExceptionData::kMessage) return nullptr;
  return exception->data != nullptr ? static_cast<const char*>(exception->data) : "";
}

void Throw(const char* name, void* data, ExceptionDestructor destructor) {
  CatchHeader** head = ChainHead();
  CatchHeader* record = head != nullptr ? *head : nullptr;
  // Run the clean-up records above the catch, newest first. A procedure usually removes its own
  // record; if it did not, the search goes on below it.
  while (record != nullptr && record->kind == kCleanupRecord) {
    record->kind = kCleanupRunRecord;
    record->procedure(record->argument);
    CatchHeader* current = *head;
    record = current == record ? record->next : current;
  }
  // A clean-up record whose procedure is running or has run ends the search: the exception is
  // unhandled.
  if (record == nullptr || record->kind != kCatchRecord) Unhandled(name, data, destructor);
  *head = record->next;
  record->exception.name = name;
  record->exception.data = data;
  record->exception.destructor = destructor;
  throw TExceptionJump{record};
}

void ThrowMsg(const char* message) {
  Throw(exMsgException, const_cast<char*>(message), nullptr);
}

void NextHandler(CatchHeader* handler) {
  Exception passed = handler->exception;
  // The data now belongs to the next handler out; this record must not release it again.
  handler->exception.data = nullptr;
  handler->exception.destructor = nullptr;
  Throw(passed.name, passed.data, passed.destructor);
}

void ExitHandler(CatchHeader* handler) {
  Exception& caught = handler->exception;
  // A block that ended normally was unlinked then; its destructor's call has nothing left to do.
  if (handler->kind == kExitedCatchRecord && caught.data == nullptr) return;
  CatchHeader** head = ChainHead();
  auto releaseData = [&caught] {
    if (caught.data != nullptr && caught.destructor != nullptr) {
      ExceptionDestructor destructor = caught.destructor;
      caught.destructor = nullptr;
      destructor(caught.data);
    }
  };
  if (head == nullptr) {
    releaseData();
    return;
  }
  CatchHeader* above = nullptr;
  CatchHeader* record = *head;
  while (record != nullptr && record->kind == kCleanupRecord) {
    above = record;
    record = record->next;
  }
  if (record != handler) {
    // A throw took the record off the chain: the block is ending after a catch.
    releaseData();
    return;
  }
  if (above == nullptr) {
    *head = handler->next;
  } else {
    above->next = handler->next;
  }
  if (handler->kind == kCatchRecord) handler->kind = kExitedCatchRecord;
}

void TExceptionHandler::AbandonHandler() {
  CatchHeader** head = ChainHead();
  if (head == nullptr) return;
  for (CatchHeader* record = *head; record != nullptr; record = record->next) {
    if (record == &fHeader) {
      *head = fHeader.next;
      return;
    }
  }
}

TCleanupRecord::TCleanupRecord(CleanupProcedure procedure, void* argument) : fLinked(true) {
  fHeader.kind = kCleanupRecord;
  fHeader.argument = argument;
  fHeader.procedure = procedure;
  AddExceptionHandler(&fHeader);
}

TCleanupRecord::~TCleanupRecord() {
  Remove();
}

void TCleanupRecord::Remove() {
  if (!fLinked) return;
  fLinked = false;
  if (GetExceptionHandler() == &fHeader) RemoveExceptionHandler(&fHeader);
}

void OutOfMemory() {
  Throw(exOutOfMemory, reinterpret_cast<void*>(kOSErrOutOfMemory), nullptr);
}
