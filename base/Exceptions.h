// Named exceptions: handler records chained per task, dotted exception names, and clean-up records
// that let objects release what they hold while an exception passes. A throw runs the clean-up
// records above the newest catch record (newest first), unlinks the catch and reaches it by unwinding
// the host stack as a C++ exception, so the destructors of every frame it leaves do run. Nothing in
// this file allocates.
#pragma once

#include <cstdint>
#include <utility>

using ExceptionDestructor = void (*)(void* data);
using CleanupProcedure = void (*)(void* argument);

// A thrown exception: a name of dotted parts (several names may be joined by ";"), a data word (an
// error code, a message for "evt.ex.msg", or a structure the exception owns) and an optional
// destructor for the data. The data belongs to the thrower until a handler catches it, then to that
// handler, which releases it in `ExitHandler`.
struct Exception {
  const char* name = nullptr;
  void* data = nullptr;
  ExceptionDestructor destructor = nullptr;
};

// Kinds of handler record.
constexpr uint32_t kCatchRecord = 0;       // a catch: `exception` is filled in by the throw it catches
constexpr uint32_t kCleanupRecord = 1;     // a clean-up whose procedure has not run
constexpr uint32_t kCleanupRunRecord = 2;  // a clean-up whose procedure a throw has called

// The handler record of the exception chain. A catch record uses `exception`; a clean-up record uses
// `argument` and `procedure`.
struct CatchHeader {
  uint32_t kind = kCatchRecord;
  CatchHeader* next = nullptr;
  Exception exception;
  void* argument = nullptr;
  CleanupProcedure procedure = nullptr;
};

// The C++ exception by which a throw reaches its catch record. Only `TExceptionHandler::Run` catches
// it; host code must never swallow it with a bare `catch (...)` that does not rethrow.
struct TExceptionJump {
  CatchHeader* target;
};

void InitializeExceptionGlobals(uintptr_t* chainHead);
CatchHeader* GetExceptionHandler();
void SetExceptionHandler(CatchHeader* handler);
void AddExceptionHandler(CatchHeader* handler);
void RemoveExceptionHandler(CatchHeader* handler);

// 1 when name, or one of its ";"-joined names, begins with prefix (compared as characters).
int Subexception(const char* name, const char* prefix);

// What an exception's data word holds, decided by its name alone. The tests come in this order, which
// is the order in which the script's throw chooses what to store: a name under "type.ref" carries a
// `RefStruct` (a script value) even when it is also under "evt.ex.msg"; else a name under "evt.ex.msg"
// carries its text (a C string or null); any other name carries a plain word. Every reader of
// exception data decides through this, so that an object is never read as text.
enum class EExceptionData { kRefStruct, kMessage, kWord };
EExceptionData ExceptionDataKind(const char* name);
// The text of an exception that carries one (see `ExceptionDataKind`), "" for a null text, and null
// for an exception whose data is not text.
const char* ExceptionMessage(const Exception* exception);

// Throws to the newest catch record. With no catch the exception is reported on standard error, its
// data released, a warm reboot requested, and the process ends.
[[noreturn]] void Throw(const char* name, void* data, ExceptionDestructor destructor);
// Throws "evt.ex.msg" with the message as data and no destructor.
[[noreturn]] void ThrowMsg(const char* message);
// Rethrows the exception that a catch record holds to the next handler out; the data passes on with
// it, so the record's own `ExitHandler` releases nothing.
[[noreturn]] void NextHandler(CatchHeader* handler);
// Ends a handler block: unlinks a record that is still linked, or releases the data of the exception
// it caught.
void ExitHandler(CatchHeader* handler);

// A handler block. `Run` links the catch record and runs the body; it answers null when the body
// ended normally and the caught exception when a throw reached this record. The destructor always
// ends the block with `ExitHandler`. Typical use:
//
//   TExceptionHandler handler;
//   if (Exception* e = handler.Run([&] { ... })) {
//     if (!Subexception(e->name, exFrames)) handler.PassOn();
//     ... handle it ...
//   }
class TExceptionHandler {
 public:
  TExceptionHandler() = default;
  ~TExceptionHandler() { ExitHandler(&fHeader); }
  TExceptionHandler(const TExceptionHandler&) = delete;
  TExceptionHandler& operator=(const TExceptionHandler&) = delete;

  template <typename Body>
  Exception* Run(Body&& body) {
    fHeader.kind = kCatchRecord;
    AddExceptionHandler(&fHeader);
    try {
      std::forward<Body>(body)();
    } catch (const TExceptionJump& jump) {
      if (jump.target != &fHeader) throw;
      return &fHeader.exception;
    } catch (...) {
      // A host exception of another kind: the record must not stay linked above a dead frame.
      AbandonHandler();
      throw;
    }
    // Done without an exception: the record leaves the chain now, so that a throw later in the
    // caller's scope goes to the handlers outside instead of to this finished one.
    ExitHandler(&fHeader);
    return nullptr;
  }

  [[noreturn]] void PassOn() { NextHandler(&fHeader); }
  CatchHeader* Header() { return &fHeader; }
  Exception* Caught() { return &fHeader.exception; }

 private:
  void AbandonHandler();
  CatchHeader fHeader;
};

// An object's clean-up record: linked at construction, unlinked at destruction. A throw that passes it
// calls `procedure(argument)` first (and marks it run), so an owner whose procedure released its
// resources checks `HasRun()` in its destructor.
class TCleanupRecord {
 public:
  TCleanupRecord(CleanupProcedure procedure, void* argument);
  ~TCleanupRecord();
  TCleanupRecord(const TCleanupRecord&) = delete;
  TCleanupRecord& operator=(const TCleanupRecord&) = delete;

  bool HasRun() const { return fHeader.kind == kCleanupRunRecord; }
  // Unlinks the record if it is still the head of the chain.
  void Remove();

 private:
  CatchHeader fHeader;
  bool fLinked;
};

// The program-wide exception names.
inline constexpr const char* exRootException = "evt.ex";
inline constexpr const char* exAll = "evt.ex";
inline constexpr const char* exDave = "evt.ex.dave";
inline constexpr const char* exMsgException = "evt.ex.msg";
// Not a name of its own: the part of a name that says the data is a script value in a `RefStruct`.
inline constexpr const char* exTypeRef = "type.ref";
inline constexpr const char* exVeltException = "evt.ex.msg.velt";
inline constexpr const char* exDivideByZero = "evt.ex.div0";
inline constexpr const char* exAbort = "evt.ex.abt";
inline constexpr const char* exBusError = "evt.ex.abt.bus";
inline constexpr const char* exAlignment = "evt.ex.abt.align";
inline constexpr const char* exIllegalInstr = "evt.ex.abt.instr";
inline constexpr const char* exPermissionViolation = "evt.ex.abt.perm";
inline constexpr const char* exWriteProtected = "evt.ex.abt.wp";
inline constexpr const char* exOutOfStack = "evt.ex.abt.stack";
inline constexpr const char* exLongErrorException = "evt.ex.longerror";
inline constexpr const char* exErrorException = "evt.ex.error";
inline constexpr const char* exNoSoupDefException = "evt.ex.nosoupdef";
inline constexpr const char* exDateQuery = "evt.ex.root";
inline constexpr const char* exGrafException = "evt.ex.graf";
inline constexpr const char* exCommException = "evt.ex.comm";
inline constexpr const char* exFaxBufOverrunException = "evt.ex";
inline constexpr const char* exCompiler = "evt.ex.fr.comp";
inline constexpr const char* exCompilerWithFrameData = "evt.ex.fr.comp;type.ref.frame";
inline constexpr const char* exStoreError = "evt.ex.fr.store";
inline constexpr const char* exInterpreter = "evt.ex.fr.intrp";
inline constexpr const char* exInterpreterWithFrameData = "evt.ex.fr.intrp;type.ref.frame";
inline constexpr const char* exFrames = "evt.ex.fr";
inline constexpr const char* exFramesWithFrameData = "evt.ex.fr;type.ref.frame";
inline constexpr const char* exBadType = "evt.ex.fr.type";
inline constexpr const char* exBadTypeWithFrameData = "evt.ex.fr.type;type.ref.frame";
inline constexpr const char* exOutOfMemory = "evt.ex.outofmem";
inline constexpr const char* exStdioPipeException = "evt.ex.stdio";
inline constexpr const char* exCompressionException = "evt.ex.comp";
inline constexpr const char* exPipeException = "evt.ex.pipe";
inline constexpr const char* exTranslatorException = "evt.ex.translator";
inline constexpr const char* exTessaly = "evt.ex.Tessaly";
inline constexpr const char* exMonitorCall = "evt.ex.moncall";

// Throws "evt.ex.outofmem" with -10007, the way callers that must have memory report its absence.
[[noreturn]] void OutOfMemory();
