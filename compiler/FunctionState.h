// The state of one function while it is compiled: its arguments, locals and compile-time constants,
// the instruction bytes and literals emitted so far, its loops, where each variable lives, and the code
// block it finally becomes. Every operand it writes is checked to fit the instruction encoding: a
// function that outgrows 16-bit operands is a compile error, never wrong code.
//
// Instructions (the interpreter reads the same encoding):
//
//   byte 0      opcode << 3 | B       B 0..6 is the operand itself
//   bytes 1-2   only when B is 7: the operand, 16 bits, most significant byte first
//
// The short form is used exactly when the operand, as an unsigned number, is 6 or less. Branches are
// always written in the three-byte form with an absolute byte offset as target; a branch placeholder
// is 0x5F 0x00 0x00 (a branch to 0), overwritten in place once its target is known.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "objects/Objects.h"

class TCompiler;
class TFunctionState;

// Values that `push-constant` carries in its 16-bit operand, which the interpreter sign-extends: the
// magic pointers of table 0 below index 4096, and integers and immediates whose reference lies in
// -32768..32767. The operand is the reference's low 16 bits.
constexpr Ref kMagicPointerConstantLimit = 16384;
constexpr Ref kPushConstantMin = -32768;
constexpr Ref kPushConstantMax = 32767;
constexpr long kLowSixteenBits = 0xFFFF;
constexpr bool FitsPushConstant(Ref value) {
  if (ISMAGICPTR(value)) return value >= 0 && value < kMagicPointerConstantLimit;
  if (ISINT(value) || ISIMMED(value)) return value >= kPushConstantMin && value <= kPushConstantMax;
  return false;
}

// One loop of a function: the placeholders of its pending exits (`break`s), patched to the loop's end,
// and how many `try` blocks were open where the loop began (an exit removes the handlers of the ones
// opened inside the loop).
class TLoopState {
 public:
  TLoopState(TFunctionState* function, std::unique_ptr<TLoopState> enclosing, long tryDepth);
  // Deletes the enclosing loop states too.
  ~TLoopState() = default;
  TLoopState(const TLoopState&) = delete;
  TLoopState& operator=(const TLoopState&) = delete;

  void AddExit(long offset) { fExits.push_back(offset); }
  // Turns every recorded placeholder into a `branch` to target.
  void PatchExits(long target);
  std::unique_ptr<TLoopState> ReleaseEnclosing() { return std::move(fEnclosing); }
  long TryDepth() const { return fTryDepth; }

 private:
  TFunctionState* fFunction;
  long fTryDepth;
  std::vector<long> fExits;
  std::unique_ptr<TLoopState> fEnclosing;
};

class TFunctionState {
 public:
  // counter, when given, numbers the function and is increased; otherwise the number is -1.
  TFunctionState(TCompiler* compiler, const RefVar& arguments, TFunctionState* parent, long* counter);
  ~TFunctionState();
  TFunctionState(const TFunctionState&) = delete;
  TFunctionState& operator=(const TFunctionState&) = delete;

  // Emission.
  long CurPC() const { return fPC; }
  void Emit(unsigned opcode, long value);
  void EmitOne(uint8_t byte);
  void EmitThree(unsigned opcode, long value);
  long EmitPlaceholder();
  void Backpatch(long offset, unsigned opcode, long value);
  // The literal index of value, shared with an equal literal already in the pool.
  long LitOffset(const RefVar& value);
  // A new literal slot holding value, shared with nothing.
  long AppendLiteral(const RefVar& value);

  // Variables and constants.
  void AddLocals(const RefVar& names);
  bool IsLocalVariable(const RefVar& name) const;
  long VariableIndex(const RefVar& name) const;
  bool IsConstant(const RefVar& name) const;
  bool IsLocalConstant(const RefVar& name) const;
  void AddConstant(const RefVar& name, const RefVar& value);
  Ref GetConstantValue(const RefVar& name, long* found);
  bool NoteVarReference(const RefVar& name);
  // 0 marks needs-receiver, 1 needs-implementor, on this function and every enclosing one.
  void NoteMsgEnvReference(int component);
  bool AtTopLevel() const { return fParent == nullptr; }

  // Storage of the variables.
  void DeclarationsFinished();
  void ComputeInitialVarLocs();
  // The closure walk's count of one more reference to a variable of this function.
  void CountVarReference(const RefVar& name);
  void ComputeArgFrame();
  void CopyClosedArgs();
  void EmitVarGet(const RefVar& name);
  void EmitVarSet(const RefVar& name);
  void EmitVarIncr(const RefVar& name);

  // Loops. An exit first removes the handlers of every `try` block that it leaves.
  void BeginLoop();
  long AddLoopExit();
  void EndLoop();
  // The code between these has a `try` block's handlers installed (its body and its handlers).
  void BeginTry() { ++fTryDepth; }
  void EndTry() { --fTryDepth; }

  Ref MakeCodeBlock();

  bool HasArgFrame() const { return NOTNIL(fArgFrame.Get()); }
  TFunctionState* Parent() const { return fParent; }
  TFunctionState* Next() const { return fNext; }
  void SetNext(TFunctionState* next) { fNext = next; }
  // The literal index under which a constant's magic pointer was pushed before in this function, or -1.
  long CachedConstantLiteral(const RefVar& name) const;
  void CacheConstantLiteral(const RefVar& name, long index);

 private:
  bool CompactLayout() const;
  void MakeConstantsFrame();
  long LocalCount() const;
  void Grow(long bytes);
  void CheckOperand(unsigned opcode, long value) const;
  Ref DebugArray() const;
  void WarnIfParent(const RefVar& name);

  TCompiler* fCompiler;
  RefStruct fArguments;     // array of argument symbols
  RefStruct fLocals;        // array of local symbols, NIL until the first declaration
  RefStruct fConstants;     // frame of compile-time constants (a nested function's NIL until needed)
  RefStruct fInstructions;  // binary of class `instructions`
  RefStruct fLiterals;      // array of class `literals`
  RefStruct fArgFrame;      // NIL until computed, and when the function needs none
  int64_t fStackLocalCount = 0;
  int64_t fPC = 0;
  int64_t fLiteralCount = 0;
  int64_t fArgCount = 0;
  int64_t fLocalCount = 0;
  long fDeclaredArgCount = 0;  // the arguments' count, known from the start (fArgCount is set later)
  std::unique_ptr<TLoopState> fLoop;  // the innermost loop
  long fTryDepth = 0;                 // the `try` blocks open at the current instruction
  long fFunctionNumber = -1;
  bool fNeedsReceiver = false;
  bool fNeedsImplementor = false;
  bool fUsesOuterVariables = false;
  bool fRetainVariableNames = true;
  TFunctionState* fParent;
  TFunctionState* fNext = nullptr;
  RefStruct fConstantLiteralCache;  // constant name to literal index, NIL until needed
  // Where to look for a literal: values that are no heap pointer (integers, immediates, magic pointers)
  // are equal exactly when their words are, and map to their first index; heap objects are compared one
  // by one, since they move and symbols compare by name.
  std::unordered_map<Ref, long> fWordLiterals;
  // The names of the arguments and of the locals, folded to lower case, for quick membership tests;
  // looked up by a view of the folded name, which needs no string of its own.
  struct SNameHash {
    using is_transparent = void;
    // FNV-1a: names are short, and the library's hash costs several times as much on them.
    size_t operator()(std::string_view name) const noexcept {
      uint64_t hash = 14695981039346656037u;
      for (char c : name) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211u;
      }
      return static_cast<size_t>(hash);
    }
  };
  using TNameSet = std::unordered_set<std::string, SNameHash, std::equal_to<>>;
  TNameSet fArgumentNames;
  TNameSet fLocalNames;
  // The same names in the order they were added: a few are compared one by one, cheaper than hashing.
  std::vector<std::string> fArgumentList;
  std::vector<std::string> fLocalList;
  std::vector<long> fObjectLiterals;

  // Where each variable lives: first its count of references, then its stack location (both an
  // integer), `closed` (kept in the argument frame) or nothing. One entry a name, listed as a frame
  // with these slots lists its tags: in the order they were added, or, from the size at which a
  // frame's map sorts itself, as symbols compare. The name's symbol is the first one added, read from
  // the arguments or the locals by its index.
  enum class EVarPlace : uint8_t { kInteger, kClosed, kNothing };
  enum class EVarSource : uint8_t { kArgument, kLocal, kOther };
  struct SVarLocation {
    std::string folded;
    EVarSource source;
    long index;
    EVarPlace place;
    long value;
  };
  bool fVarLocationsMade = false;
  std::vector<SVarLocation> fVarLocations;
  std::unordered_map<std::string, size_t, SNameHash, std::equal_to<>> fVarLocationIndex;
  RefStruct fOtherVarNames;  // names given an entry that are neither arguments nor locals
  Ref VarLocationSymbol(const SVarLocation& entry) const;
  SVarLocation* FindVarLocation(const RefVar& name);
  const SVarLocation* FindVarLocation(const RefVar& name) const;
  // The entry of the name, added when it has none (as element index of the source).
  SVarLocation& VarLocation(const RefVar& name, EVarSource source, long index);
  SVarLocation& AddVarLocation(std::string folded, EVarSource source, long index);
  bool VarLocated(const RefVar& name) const;
  // The stack location of a variable of this function, or -1 for a name that is none or lives
  // elsewhere.
  long LocalIndex(const RefVar& name) const;
  // The entries in the order the frame would list them.
  std::vector<const SVarLocation*> ListedVarLocations() const;
};

// Set while the batch modes compile records: global constants holding magic pointers are pushed as
// literals of their own instead of being looked up by value.
extern bool gCompilerKivoConstants;
// Set to print each finished function's literals.
extern bool gPrintLiteralsFlag;
