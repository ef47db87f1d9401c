// The code generator: three walks over a parse tree. The declaration walk makes a function state for
// every function and collects its locals and constants; the closure walk counts variable references
// and finds the variables that inner functions share, which fixes where each variable lives; the code
// walk emits the instructions. Only constants, names of constants and their negation are folded at
// compile time.
//
// The walks recurse on the host stack as deep as the source nests; a source nested so deeply that the
// stack would run short is refused with a compile error before it does.
#include <string>
#include <vector>

#include "base/Exceptions.h"
#include "compiler/Compiler.h"
#include "compiler/CompilerErrors.h"
#include "compiler/FunctionState.h"
#include "compiler/ParseTree.h"
#include "compiler/Tokens.h"
#include "interpreter/ForEachLoop.h"
#include "interpreter/Instructions.h"
#include "interpreter/InterpreterSetup.h"
#include "kernel/KernelHost.h"
#include "objects/ArraySlots.h"
#include "objects/Cloning.h"
#include "objects/ObjectSystem.h"

namespace {

// The last element of a function node holds its function state once the declaration walk has met it.
constexpr long kFunctionStateElement = 5;
// Elements run from 0, so element 5 exists only in a node of at least 6 elements. The declaration
// walk checks this length before it writes the state there.
constexpr long kFunctionNodeLength = 6;

// The host stack kept in reserve below the deepest walk.
constexpr uintptr_t kStackReserve = 128 * 1024;

// Anything that is not a parse node, NIL included, gives -1 and so matches no case of the switches
// below. WalkForCode relies on the negative value to recognize a part the source left out.
long KindOf(Ref r) {
  return ParseNodeKindOr(r, -1);
}

// NIL or another non-array counts as empty, so loops over an omitted argument, handler or
// statement list run zero times without a check of their own.
long CountOf(Ref array) {
  return IsArray(array) ? Length(array) : 0;
}

// The state pointer travels inside the node as an integer ref. A missing element, a non-integer or
// the integer 0 gives nullptr, which means the declaration walk made no state for this function;
// callers must test for it before they switch fFunction.
TFunctionState* StateOf(Ref functionNode) {
  Ref word = ArrayElementOrNil(functionNode, kFunctionStateElement);
  if (!ISINT(word) || word == MAKEINT(0)) return nullptr;
  return static_cast<TFunctionState*>(RefToAddress(word));
}

// The function names of the binary operators.
const char* OperatorName(long kind) {
  switch (kind) {
    case '*':
      return "*";
    case '+':
      return "+";
    case '-':
      return "-";
    case '/':
      return "/";
    case '<':
      return "<";
    case '>':
      return ">";
    case tokenLEQ:
      return "<=";
    case tokenGEQ:
      return ">=";
    case tokenEQL:
      return "=";
    case tokenNEQ:
      return "<>";
    case tokenDIV:
      return "div";
    case tokenMOD:
      return "mod";
    case tokenLSHIFT:
      return "<<";
    case tokenRSHIFT:
      return ">>";
    default:
      return nullptr;
  }
}

// Nodes whose only result is their value: walked for effect they do nothing worth doing.
bool IsValueOnly(long kind) {
  // Equality is an operator too but is left out here, because WarnIfNoEffect gives it a warning of
  // its own.
  if (OperatorName(kind) != nullptr) return kind != tokenEQL;
  switch (kind) {
    case '&':
    case tokenAMPERAMPER:
    case '[':
    case tokenBUILDARRAY:
    case tokenBUILDFRAME:
    case tokenNOT:
    case tokenEXISTS:
    case tokenUMINUS:
    case tokenAND:
    case tokenOR:
    case tokenFUNC:
      return true;
    default:
      return false;
  }
}

// The symbol whose name is the variable's followed by a suffix ("v|limit").
Ref HiddenName(const std::string& base, const char* suffix) {
  std::string name = base + suffix;
  return Intern(name.c_str());
}

// A foreach nested in another of the same function over the same variable names gets hidden locals
// of its own: its nesting level among them is kept in an element appended to its node, and its hidden
// names are "ab|<level>|iter" and so on instead of "ab|iter".
constexpr long kForeachLevelElement = 6;

// The variable names of a foreach node, written one after the other.
std::string ForeachVariableNames(Ref variables) {
  std::string names;
  for (long i = 0; i < CountOf(variables); ++i)
    names += SymbolName(Slots(variables)[i]);
  return names;
}

// The stem of a foreach node's hidden locals.
std::string ForeachBase(Ref node) {
  // Element 4 of the node lists the loop variables. For variables k and v the stem is "kv" at
  // level 0 or with no level element, and "kv|2" at level 2, which makes the iterator's name
  // "kv|2|iter". Declaration and code walk both build the names through this function, so they
  // agree as long as the level does not change between them.
  std::string base = ForeachVariableNames(ArrayElementOrNil(node, 4));
  Ref level = ArrayElementOrNil(node, kForeachLevelElement);
  if (ISINT(level) && RINT(level) > 0) base += "|" + std::to_string(RINT(level));
  return base;
}

struct SForeachMark {
  std::string names;
  long level;
};

// Walker callback that stamps a level on the foreach nodes inside another one's body when their
// variable names match. An outer foreach stamps 1 on its matching descendants; when the
// declaration walk then reaches the next one in, that one stamps 2 on those below it. The deepest
// stamp stands only because outer nodes are handled before inner ones.
long MarkNestedForeach(void* closure, const RefVar& node, long kind, const RefVar&, const RefVar&,
                       const RefVar&, const RefVar& d, const RefVar&) {
  const SForeachMark* mark = static_cast<const SForeachMark*>(closure);
  if (kind != tokenFOREACH || ForeachVariableNames(d.Get()) != mark->names) return 1;
  // A node gets its seventh element the first time it is marked; later marks overwrite it. Slots
  // is taken after SetLength, because growing the array may move its storage.
  if (Length(node.Get()) <= kForeachLevelElement) SetLength(node, kForeachLevelElement + 1);
  Slots(node.Get())[kForeachLevelElement] = MAKEINT(mark->level);
  return 1;
}

// -x of a constant: integers wrap to 30 bits as the interpreter's negation does.
Ref NegateConstant(const RefVar& value) {
  Ref v = value.Get();
  // The one integer whose negation does not fit is -536870912: 536870912 lies just above the
  // 30-bit maximum of 536870911, so it wraps back to -536870912.
  if (ISINT(v)) return MAKEINT(-RINT(v));
  if (IsReal(v)) return MakeReal(-CDouble(value));
  ThrowBadTypeWithFrameData(kFramesErrNotANumber, value);
}

// WalkNodes takes a plain function with a closure pointer, so the compiler object travels as the
// closure and is cast back here to reach the member function.
long DeclarationWalkerTrampoline(void* closure, const RefVar& node, long kind, const RefVar& a,
                                 const RefVar& b, const RefVar& c, const RefVar& d, const RefVar& e) {
  return static_cast<TCompiler*>(closure)->DeclarationWalker(node, kind, a, b, c, d, e);
}

long ClosureWalkerTrampoline(void* closure, const RefVar& node, long kind, const RefVar& a, const RefVar& b,
                             const RefVar& c, const RefVar& d, const RefVar& e) {
  return static_cast<TCompiler*>(closure)->ClosureWalker(node, kind, a, b, c, d, e);
}

}  // namespace

// ---- Stack reserve ----------------------------------------------------------------------------

void TCompiler::FindStackLimit() {
  // The reserve is 128 KiB or a quarter of the stack, whichever is smaller: an 8 MiB stack keeps
  // 128 KiB, a 256 KiB stack keeps 64 KiB. If the bounds are unknown and size is 0, the limit
  // becomes 0, no address lies below it, and CheckStack never refuses.
  unsigned long low = 0;
  void* high = nullptr;
  size_t size = GetStackBounds(&low, &high);
  uintptr_t reserve = kStackReserve < size / 4 ? kStackReserve : size / 4;
  fStackLimit = size > 0 ? low + reserve : 0;
}

// The stack grows downwards, so a frame address under the limit means the walk has eaten into the
// reserve. The functions that recurse over the tree call this on their way down; a new recursive
// walk has to do the same, or deep nesting could overrun the stack unnoticed.
void TCompiler::CheckStack() {
  // The frame address is the real stack's even where locals live elsewhere (instrumented builds).
  if (reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) < fStackLimit) {
    Error(kCompErrSyntax, RefVar(MakeString(kNestedTooDeeplyMessage)));
  }
}

// ---- The declaration walk ---------------------------------------------------------------------

void TCompiler::WalkForDeclarations(const RefVar& tree) {
  // Runs once per function: the tokenFUNC case calls it again for an inner body with that
  // function's state current. DeclarationsFinished must follow the walk, when the function's
  // locals and constants have been added.
  WalkNodes(tree, this, DeclarationWalkerTrampoline, false);
  fFunction->DeclarationsFinished();
}

long TCompiler::DeclarationWalker(const RefVar& node, long kind, const RefVar& a, const RefVar& b,
                                  [[maybe_unused]] const RefVar& c, const RefVar& d,
                                  [[maybe_unused]] const RefVar& e) {
  switch (kind) {
    case tokenFUNC: {
      CheckStack();
      if (Length(node.Get()) < kFunctionNodeLength) break;
      // NewFunctionState makes the new state current, so the body's declarations land in it; the
      // saved parent has to be put back afterwards or the rest of the outer function would declare
      // into the inner one. The state's address is stored in the node, where the two later walks
      // find it through StateOf.
      TFunctionState* parent = fFunction;
      TFunctionState* state = NewFunctionState(a, parent, fFunctionCounter);
      WalkForDeclarations(b);
      Slots(node.Get())[kFunctionStateElement] = AddressToRef(state);
      fFunction = parent;
      break;
    }
    case tokenCONSTANT: {
      RefVar name, expression, value;
      // The list alternates names and expressions. Each value is computed and added before the
      // next pair is read, so a later constant may use an earlier one: with a := 2, b := -a, b
      // becomes -2. The reverse order is refused, since a would not yet be a constant when b is
      // checked.
      long count = CountOf(a);
      for (long i = 0; i + 1 < count; i += 2) {
        name = Slots(a.Get())[i];
        expression = Slots(a.Get())[i + 1];
        if (fFunction->IsLocalConstant(name)) Error(kCompErrConstantTwice, name);
        // The clash with an existing global variable is checked only for constants declared at top
        // level; inside a function a constant may share a global's name.
        if (fFunction->AtTopLevel() && IsFrame(gVarFrame) && FrameHasSlotRef(gVarFrame, name)) {
          Error(kCompErrGlobalAndConstant, name);
        }
        if (!IsConstantExpr(expression)) Error(kCompErrNotConstant);
        value = EvaluateConstantExpr(expression);
        fFunction->AddConstant(name, value);
      }
      break;
    }
    case tokenLOCAL: {
      RefVar arrayClass(RSSYMarray);
      RefVar names(AllocateArray(arrayClass, 0));
      RefVar name;
      // The list alternates names and initial values. Only the names matter here; the code walk
      // comes back to the same list to emit the initializations.
      long count = CountOf(a);
      for (long i = 0; i < count; i += 2) {
        name = Slots(a.Get())[i];
        AddArraySlot(names, name);
      }
      AddLocals(names);
      break;
    }
    case tokenFOR: {
      std::string base = SymbolName(a.Get());
      RefVar arrayClass(RSSYMarray);
      RefVar names(AllocateArray(arrayClass, 3));
      Slots(names.Get())[0] = a.Get();
      // The hidden symbol is made before Slots is taken. Interning may allocate and move the
      // array, and a slot pointer taken earlier would then point to the old place.
      Ref hidden = HiddenName(base, "|limit");
      Slots(names.Get())[1] = hidden;
      hidden = HiddenName(base, "|incr");
      Slots(names.Get())[2] = hidden;
      AddLocals(names);
      break;
    }
    case tokenFOREACH: {
      // AddLocals gets a copy of the variable list, so the list in the node, which the code walk
      // reads again, is not the array handed over.
      RefVar variables(Clone(d));
      AddLocals(variables);
      std::string base = ForeachBase(node.Get());
      Ref level = ArrayElementOrNil(node.Get(), kForeachLevelElement);
      // The level passed down is this node's own plus one: an unmarked foreach gives 1 to a nested
      // one with the same variables, and a foreach at level 1 gives 2. Without distinct levels the
      // inner loop would overwrite the outer loop's iterator. Only the body is marked, since a
      // foreach inside the collection has finished before this loop sets its iterator.
      SForeachMark mark{ForeachVariableNames(d.Get()),
                        (ISINT(level) ? static_cast<long>(RINT(level)) : 0) + 1};
      WalkNodes(c, &mark, MarkNestedForeach, false);
      RefVar arrayClass(RSSYMarray);
      RefVar hidden(AllocateArray(arrayClass, 0));
      RefVar name(HiddenName(base, "|iter"));
      AddArraySlot(hidden, name);
      RefVar collect(Intern("collect"));
      if (EQRef(a.Get(), collect.Get())) {
        name = HiddenName(base, "|index");
        AddArraySlot(hidden, name);
        name = HiddenName(base, "|result");
        AddArraySlot(hidden, name);
      }
      AddLocals(hidden);
      break;
    }
    default:
      break;
  }
  return 1;
}

// ---- The closure walk -------------------------------------------------------------------------

void TCompiler::WalkForClosures(const RefVar& tree) {
  // The order matters: the initial variable locations come first, then the walk counts references
  // and notes shared variables, and only then can the argument frame be computed from those
  // counts. An inner function goes through all three steps before its parent reaches the last one.
  fFunction->ComputeInitialVarLocs();
  WalkNodes(tree, this, ClosureWalkerTrampoline, false);
  fFunction->ComputeArgFrame();
}

// The function's own locals are tried first and merely counted. A known constant needs no variable
// when gCompilerKivoConstants is set, so it leaves no reference behind. What remains is offered to
// the enclosing functions through NoteVarReference.
void TCompiler::NoteVariable(const RefVar& name) {
  if (fFunction->IsLocalVariable(name)) {
    fFunction->CountVarReference(name);
    return;
  }
  if (gCompilerKivoConstants && fFunction->IsConstant(name)) return;
  // A name that no enclosing function owns is looked up through the receiver at run time.
  if (!fFunction->NoteVarReference(name)) fFunction->NoteMsgEnvReference(0);
}

long TCompiler::ClosureWalker(const RefVar& node, long kind, const RefVar& a, const RefVar& b,
                              [[maybe_unused]] const RefVar& c, [[maybe_unused]] const RefVar& d,
                              [[maybe_unused]] const RefVar& e) {
  switch (kind) {
    case ':':
    case tokenSENDIFDEFINED:
      // A send without a receiver is emitted as a resend, which depends on the message environment
      // of the running function, so the function has to record that need.
      if (ISNIL(b.Get())) fFunction->NoteMsgEnvReference(1);
      break;
    case tokenSYMBOL:
      NoteVariable(a);
      break;
    case tokenFUNC: {
      CheckStack();
      // The inner function is walked under the state the declaration walk stored in the node; a
      // node without one is passed over, just as the code walk pushes NIL for it.
      TFunctionState* state = StateOf(node);
      if (state == nullptr) break;
      TFunctionState* parent = fFunction;
      fFunction = state;
      WalkForClosures(b);
      fFunction = parent;
      break;
    }
    case tokenSELF:
      fFunction->NoteMsgEnvReference(0);
      break;
    case tokenASSIGN:
      // Setting a plain variable counts as a reference, so a variable that an inner function
      // assigns but never reads is still noted as belonging to an enclosing function. Path and
      // element targets name no variable themselves and are left out here.
      if (KindOf(a.Get()) == tokenSYMBOL) {
        RefVar name(ArrayElementOrNil(a.Get(), 1));
        NoteVariable(name);
      }
      break;
    default:
      break;
  }
  return 1;
}

// ---- Constant expressions ---------------------------------------------------------------------

bool TCompiler::IsConstantExpr(const RefVar& node) {
  CheckStack();
  switch (KindOf(node.Get())) {
    case tokenCONST:
      return true;
    case tokenUMINUS: {
      RefVar operand(ArrayElementOrNil(node.Get(), 1));
      return IsConstantExpr(operand);
    }
    case tokenSYMBOL: {
      RefVar name(ArrayElementOrNil(node.Get(), 1));
      return fFunction->IsConstant(name);
    }
    default:
      return false;
  }
}

// Call this only after IsConstantExpr has said yes. Other nodes give NIL, which cannot be told
// apart from a constant whose value is NIL.
Ref TCompiler::EvaluateConstantExpr(const RefVar& node) {
  CheckStack();
  RefVar part(ArrayElementOrNil(node.Get(), 1));
  switch (KindOf(node.Get())) {
    case tokenCONST:
      return part;
    case tokenSYMBOL:
      return fFunction->GetConstantValue(part, nullptr);
    case tokenUMINUS: {
      RefVar value(EvaluateConstantExpr(part));
      return NegateConstant(value);
    }
    default:
      return NILREF;
  }
}

// ---- The code walk ----------------------------------------------------------------------------

void TCompiler::WarnIfNoEffect(long kind) {
  if (kind == tokenEQL) {
    Warning(kEqualWithNoEffectWarning);
  } else if (IsValueOnly(kind)) {
    Warning(kNoEffectWarning);
  }
}

// Keeps the stack level across a statement: WalkForCode reports whether its code left a value, and
// only then is a pop emitted. The warning comes from the node's kind alone, so it appears even
// where no code was emitted.
void TCompiler::WalkForEffect(const RefVar& node) {
  if (WalkForCode(node, true)) EmitPop();
  WarnIfNoEffect(KindOf(node.Get()));
}

// An array constructor's element count must stay below 0xFFFF, the operand of the sized form.
void TCompiler::EmitMakeArray(long count) {
  if (count >= kMakeArrayWithSize) Error(kCompErrSyntax, RefVar(MakeString(kTooManyElementsMessage)));
  Emit(kOpMakeArray, count);
}

void TCompiler::EmitSimple(unsigned instruction) {
  fFunction->EmitOne(InstructionByte(kOpSimple, instruction));
}

// A magic pointer constant that is also in gConstantsFrame gets a literal of its own, remembered
// by name: the first use finds a negative index, appends the literal and caches it, and later uses
// push the same index. Other values go through EmitPush, which may use an immediate operand.
void TCompiler::PushConstantValue(const RefVar& name) {
  RefVar value(fFunction->GetConstantValue(name, nullptr));
  if (gCompilerKivoConstants && ISMAGICPTR(value.Get()) && IsFrame(gConstantsFrame) &&
      FrameHasSlotRef(gConstantsFrame, name)) {
    long index = fFunction->CachedConstantLiteral(name);
    if (index < 0) {
      index = fFunction->AppendLiteral(value);
      fFunction->CacheConstantLiteral(name, index);
    }
    Emit(kOpPush, index);
    return;
  }
  EmitPush(value);
}

// Emits code for a node and returns true if that code leaves one value on the stack. With
// forEffect false the result is true for every kind, so callers may ignore it. With forEffect true
// it is a request: an operator, for instance, still leaves its value and returns true, and the
// caller must pop it, as WalkForEffect does.
bool TCompiler::WalkForCode(const RefVar& node, bool forEffect) {
  CheckStack();
  long kind = KindOf(node.Get());
  if (kind < 0) {
    // Not a node: parts that the grammar leaves empty read as NIL.
    if (forEffect) return false;
    EmitPush(gNoRef);
    return true;
  }
  // The parts are held only where a case needs them, so that deep nesting takes few handles, and each
  // is read from the rooted node once the previous one is held (taking a handle may collect).
  auto part = [&node](long i) { return ArrayElementOrNil(node.Get(), i); };
  RefVar a(part(1));

  if (const char* name = OperatorName(kind)) {
    WalkForCode(a, false);
    RefVar b(part(2));
    WalkForCode(b, false);
    RefVar function(Intern(name));
    EmitFuncall(function, 2);
    return true;
  }

  switch (kind) {
    case tokenCONST:
      if (forEffect) return false;
      EmitPush(a);
      return true;

    case tokenSYMBOL:
      if (fFunction->IsConstant(a)) {
        PushConstantValue(a);
      } else {
        EmitVarGet(a);
      }
      return true;

    case tokenBEGIN: {
      long count = CountOf(a.Get());
      // Statements before the last are walked for effect, so nothing piles up on the stack, and
      // the last one supplies the block's value. An empty block is worth NIL when a value is
      // wanted and emits nothing otherwise.
      if (count == 0) {
        if (forEffect) return false;
        EmitPush(gNoRef);
        return true;
      }
      RefVar statement;
      for (long i = 0; i + 1 < count; ++i) {
        statement = Slots(a.Get())[i];
        WalkForEffect(statement);
      }
      statement = Slots(a.Get())[count - 1];
      if (forEffect) {
        WalkForEffect(statement);
        return false;
      }
      WalkForCode(statement, false);
      return true;
    }

    case tokenFUNC: {
      if (forEffect) return false;
      RefVar b(part(2));
      TFunctionState* state = StateOf(node);
      if (state == nullptr) {
        EmitPush(gNoRef);
        return true;
      }
      // The body is emitted into the inner function's state, with its closed arguments copied
      // first. EndFunction adds the return, builds the code block and makes the parent current
      // again, so the push after it goes into the outer function. A function with an argument
      // frame also needs its lexical scope set at run time, each time the block is pushed.
      fFunction = state;
      state->CopyClosedArgs();
      WalkForCode(b, false);
      RefVar block(EndFunction());
      EmitPush(block);
      if (state->HasArgFrame()) EmitSimple(kSimpleSetLexScope);
      return true;
    }

    case tokenGLOBAL: {
      RefVar b(part(2));
      if (IsFrame(gConstantsFrame) && FrameHasSlotRef(gConstantsFrame, a))
        Error(kCompErrGlobalAndConstant, a);
      // SetGlobal takes the name first, then the value.
      EmitPush(a);
      WalkForCode(b, false);
      RefVar function(Intern("SetGlobal"));
      EmitFuncall(function, 2);
      return true;
    }

    // The declaration walk has already recorded the constants, so no code is needed; the
    // declaration is worth NIL where a value is expected.
    case tokenCONSTANT:
      if (forEffect) return false;
      EmitPush(gNoRef);
      return true;

    case tokenIF: {
      RefVar b(part(2));
      RefVar c(part(3));
      return WalkIf(a, b, c, forEffect);
    }

    case tokenTRY: {
      RefVar b(part(2));
      return WalkTry(a, b, forEffect);
    }

    case tokenBUILDARRAY: {
      long count = CountOf(a.Get());
      RefVar element;
      for (long i = 0; i < count; ++i) {
        element = Slots(a.Get())[i];
        WalkForCode(element, false);
      }
      // The array in the node carries the class written in the source, and that class goes on the
      // stack above the elements, where make-array expects it.
      RefVar arrayClass(ObjectPtr(a.Get())->objClass);
      EmitPush(arrayClass);
      EmitMakeArray(count);
      return true;
    }

    case tokenBUILDFRAME: {
      long count = IsFrame(a.Get()) ? Length(a.Get()) : 0;
      RefVar value;
      for (long i = 0; i < count; ++i) {
        value = Slots(a.Get())[i];
        WalkForCode(value, false);
      }
      // The values are pushed in slot order, the same order the frame's map uses for its tags, and
      // the map follows on top. Changing either order would put values under the wrong tags.
      RefVar map(SharedFrameMap(a));
      EmitPush(map);
      Emit(kOpMakeFrame, count);
      return true;
    }

    case tokenLOCAL: {
      long count = CountOf(a.Get());
      RefVar name, initial;
      for (long i = 0; i + 1 < count; i += 2) {
        initial = Slots(a.Get())[i + 1];
        if (ISNIL(initial.Get())) continue;
        name = Slots(a.Get())[i];
        WalkForCode(initial, false);
        EmitVarSet(name);
      }
      if (forEffect) return false;
      EmitPush(gNoRef);
      return true;
    }

    case tokenLOOP: {
      // There is no exit by condition: the code after the branch is reached only through a break,
      // whose value becomes the loop's value. That is why no NIL is pushed here, unlike in the
      // other loops.
      long top = CurPC();
      BeginLoop();
      WalkForCode(a, false);
      EmitPop();
      EmitBranch(top);
      EndLoop();
      return true;
    }

    case tokenFOR: {
      RefVar b(part(2));
      RefVar c(part(3));
      RefVar d(part(4));
      RefVar e(part(5));
      WalkFor(a, b, c, d, e);
      return true;
    }

    case tokenWHILE: {
      RefVar b(part(2));
      // The condition is placed after the body and entered by a forward branch, so a false
      // condition at the start skips the body entirely and a round takes one conditional branch.
      // NIL is pushed before EndLoop so that a break, which brings its own value, lands past it;
      // either way one value remains.
      long entry = EmitPlaceholder();
      long top = CurPC();
      BeginLoop();
      WalkForCode(b, false);
      EmitPop();
      Backpatch(entry, kOpBranch, CurPC());
      WalkForCode(a, false);
      fFunction->EmitThree(kOpBranchIfTrue, top);
      EmitPush(gNoRef);
      EndLoop();
      return true;
    }

    case tokenREPEAT: {
      RefVar b(part(2));
      // The condition follows the body without an entry branch, so the body runs at least once.
      // The branch goes back while the condition is false, that is, until it holds.
      long top = CurPC();
      BeginLoop();
      long count = CountOf(a.Get());
      RefVar statement;
      for (long i = 0; i < count; ++i) {
        statement = Slots(a.Get())[i];
        WalkForEffect(statement);
      }
      WalkForCode(b, false);
      fFunction->EmitThree(kOpBranchIfFalse, top);
      EmitPush(gNoRef);
      EndLoop();
      return true;
    }

    case tokenCALL: {
      RefVar b(part(2));
      long count = CountOf(b.Get());
      RefVar argument;
      for (long i = 0; i < count; ++i) {
        argument = Slots(b.Get())[i];
        WalkForCode(argument, false);
      }
      EmitFuncall(a, count);
      return true;
    }

    case tokenINVOKE: {
      RefVar b(part(2));
      long count = CountOf(b.Get());
      RefVar argument;
      for (long i = 0; i < count; ++i) {
        argument = Slots(b.Get())[i];
        WalkForCode(argument, false);
      }
      // The function value is evaluated after the arguments and lies on top of them, where invoke
      // expects it.
      WalkForCode(a, false);
      Emit(kOpInvoke, count);
      return true;
    }

    case tokenFOREACH: {
      RefVar b(part(2));
      RefVar c(part(3));
      RefVar d(part(4));
      RefVar e(part(5));
      WalkForeach(ForeachBase(node.Get()), a, b, c, d, e);
      return true;
    }

    case tokenSELF:
      EmitSimple(kSimplePushSelf);
      return true;

    case tokenRETURN:
      WalkForCode(a, false);
      EmitReturn();
      return true;

    case tokenBREAK:
      WalkForCode(a, false);
      AddLoopExit();
      return true;

    case tokenASSIGN: {
      RefVar b(part(2));
      return WalkAssignment(a, b, forEffect);
    }

    case tokenAND:
    case tokenOR: {
      RefVar b(part(2));
      return WalkAndOr(kind, a, b, forEffect);
    }

    case '&':
    case tokenAMPERAMPER: {
      long count = WalkForStringer(node);
      RefVar arrayClass(RSSYMarray);
      EmitPush(arrayClass);
      EmitMakeArray(count);
      RefVar function(RSSYMstringer);
      EmitFuncall(function, 1);
      return true;
    }

    case '[': {
      WalkForCode(a, false);
      RefVar b(part(2));
      WalkForCode(b, false);
      RefVar function(Intern("aref"));
      EmitFuncall(function, 2);
      return true;
    }

    case '.': {
      long flag = 1;
      RefVar path(WalkForPath(node, flag));
      if (NOTNIL(path.Get())) EmitPush(path);
      Emit(kOpGetPath, flag);
      return true;
    }

    case tokenNOT: {
      WalkForCode(a, false);
      RefVar function(Intern("not"));
      EmitFuncall(function, 1);
      return true;
    }

    case tokenEXISTS:
      WalkExists(a);
      return true;

    case tokenUMINUS: {
      // A negated constant is folded into one push: -5 becomes the literal -5 with no call. The
      // whole node is evaluated, not the operand, so that the minus is applied.
      if (IsConstantExpr(a)) {
        RefVar value(EvaluateConstantExpr(node));
        EmitPush(value);
        return true;
      }
      WalkForCode(a, false);
      RefVar function(Intern("negate"));
      EmitFuncall(function, 1);
      return true;
    }

    case ':':
    case tokenSENDIFDEFINED: {
      RefVar b(part(2));
      RefVar c(part(3));
      WalkSend(kind, a, b, c);
      return true;
    }

    default:
      Error(kCompErrSyntax, RefVar(MakeString(kUnknownNodeMessage)));
  }
}

bool TCompiler::WalkIf(const RefVar& condition, const RefVar& thenBranch, const RefVar& elseBranch,
                       bool forEffect) {
  // The && operator joins strings with a space between them and is not a logical and, hence the
  // warning when it is used as a condition.
  if (KindOf(condition.Get()) == tokenAMPERAMPER) Warning(kAmperAmperInIfWarning);
  WalkForCode(condition, false);
  long skipThen = EmitPlaceholder();
  if (ISNIL(elseBranch.Get())) {
    if (forEffect) {
      WalkForEffect(thenBranch);
      Backpatch(skipThen, kOpBranchIfFalse, CurPC());
      return false;
    }
    // Both ways must leave the stack equally deep. The then branch leaves its value and jumps over
    // the NIL that stands in for the absent else; the false branch is patched after that jump so
    // that it lands exactly on the push.
    WalkForCode(thenBranch, false);
    long skipElse = EmitPlaceholder();
    Backpatch(skipThen, kOpBranchIfFalse, CurPC());
    EmitPush(gNoRef);
    Backpatch(skipElse, kOpBranch, CurPC());
    return true;
  }
  if (forEffect) {
    WalkForEffect(thenBranch);
  } else {
    WalkForCode(thenBranch, false);
  }
  long skipElse = EmitPlaceholder();
  Backpatch(skipThen, kOpBranchIfFalse, CurPC());
  if (forEffect) {
    WalkForEffect(elseBranch);
  } else {
    WalkForCode(elseBranch, false);
  }
  Backpatch(skipElse, kOpBranch, CurPC());
  return !forEffect;
}

bool TCompiler::WalkAndOr(long kind, const RefVar& left, const RefVar& right, bool forEffect) {
  // The conditional branch consumes the left value, so the short cut has to push a result itself:
  // NIL for and, TRUE for or. Thus 5 or x gives TRUE, not 5, while nil or 7 gives 7, the right
  // operand's own value. For effect, no result is needed and the branch goes straight to the end.
  unsigned shortCut = kind == tokenAND ? kOpBranchIfFalse : kOpBranchIfTrue;
  WalkForCode(left, false);
  long skipRight = EmitPlaceholder();
  if (forEffect) {
    WalkForEffect(right);
    Backpatch(skipRight, shortCut, CurPC());
    return false;
  }
  WalkForCode(right, false);
  long skipShortCut = EmitPlaceholder();
  Backpatch(skipRight, shortCut, CurPC());
  RefVar shortCutValue(kind == tokenAND ? NILREF : TRUEREF);
  EmitPush(shortCutValue);
  Backpatch(skipShortCut, kOpBranch, CurPC());
  return true;
}

// try: the handler pairs (exception symbol, handler offset) are pushed before `new-handlers`; each
// offset is a placeholder until its handler's code begins.
bool TCompiler::WalkTry(const RefVar& body, const RefVar& handlers, bool forEffect) {
  long count = CountOf(handlers.Get());
  std::vector<long> offsetPushes;
  RefVar handler, symbol;
  for (long i = 0; i < count; ++i) {
    handler = Slots(handlers.Get())[i];
    symbol = ArrayElementOrNil(handler, 1);
    EmitPush(symbol);
    offsetPushes.push_back(EmitPlaceholder());
  }
  Emit(kOpNewHandlers, count);
  fFunction->BeginTry();
  if (forEffect) {
    WalkForEffect(body);
  } else {
    WalkForCode(body, false);
  }
  // When the body ends normally its handlers are removed at once, and the branch then passes over
  // the handler code together with the second removal at the end.
  EmitPopHandlers();
  long skipHandlers = EmitPlaceholder();

  std::vector<long> handlerEnds;
  RefVar handlerBody, offset;
  for (long i = 0; i < count; ++i) {
    // A handler's offset is known only when its code begins, so the push reserved for it earlier
    // is filled in now. It uses an immediate operand if the offset fits, otherwise a literal; both
    // fill the same placeholder, so no later code shifts.
    offset = MAKEINT(CurPC());
    if (FitsPushConstant(offset.Get())) {
      Backpatch(offsetPushes[i], kOpPushConstant, static_cast<long>(offset.Get() & kLowSixteenBits));
    } else {
      Backpatch(offsetPushes[i], kOpPush, fFunction->LitOffset(offset));
    }
    handler = Slots(handlers.Get())[i];
    handlerBody = ArrayElementOrNil(handler, 2);
    if (forEffect) {
      WalkForEffect(handlerBody);
    } else {
      WalkForCode(handlerBody, false);
    }
    // The last handler falls through to the shared ending, so it needs no branch. With two
    // handlers, one branch is kept and patched.
    if (i + 1 < count) handlerEnds.push_back(EmitPlaceholder());
  }
  for (long end : handlerEnds)
    Backpatch(end, kOpBranch, CurPC());
  fFunction->EndTry();
  EmitPopHandlers();
  Backpatch(skipHandlers, kOpBranch, CurPC());
  return !forEffect;
}

void TCompiler::EmitPopHandlers() {
  fFunction->EmitThree(kOpSimple, kSimplePopHandlers);
}

// for v := start to end by step do body. The loop keeps the increment and v's value on the stack
// between `incr-var` and `branch-if-loop-not-done`, which pops them with the limit.
void TCompiler::WalkFor(const RefVar& variable, const RefVar& start, const RefVar& end, const RefVar& step,
                        const RefVar& body) {
  std::string base = SymbolName(variable.Get());
  RefVar limit(HiddenName(base, "|limit"));
  RefVar increment(HiddenName(base, "|incr"));
  // Start, end and step are evaluated once, in that order, before the first round; changes the
  // body makes to variables used in them do not alter the limit or the increment.
  WalkForCode(start, false);
  EmitVarSet(variable);
  WalkForCode(end, false);
  EmitVarSet(limit);
  WalkForCode(step, false);
  EmitVarSet(increment);
  // The first test is entered by a branch past the increment, so these two pushes put on the stack
  // what the increment code leaves there later: the increment and the variable's value. With the
  // limit on top, the test finds the same three values on both ways in. For i := 1 to 3 by 1 it
  // first sees 1, 1, 3.
  EmitVarGet(increment);
  EmitVarGet(variable);
  long entry = EmitPlaceholder();
  long top = CurPC();
  BeginLoop();
  WalkForEffect(body);
  EmitVarGet(increment);
  EmitVarIncr(variable);
  Backpatch(entry, kOpBranch, CurPC());
  EmitVarGet(limit);
  fFunction->EmitThree(kOpBranchIfLoopNotDone, top);
  EmitPush(gNoRef);
  EndLoop();
}

// foreach [key,] value [deeply] in collection do|collect body, over an iterator in the hidden local
// ab|iter; collect fills an array sized to the iterator's count (the deep count, or the length) through
// ab|index and ab|result. The loop reads the iterator's current tag and value by `aref`.
void TCompiler::WalkForeach(const std::string& base, const RefVar& verb, const RefVar& collection,
                            const RefVar& body, const RefVar& variables, const RefVar& deeply) {
  RefVar collectVerb(Intern("collect"));
  bool collect = EQRef(verb.Get(), collectVerb.Get());
  bool deep = NOTNIL(deeply.Get());
  long variableCount = CountOf(variables.Get());
  // The value variable is the last in the list and the key, if there is one, the first: for k, v
  // the key is k and the value v.
  RefVar value(ArrayElementOrNil(variables.Get(), variableCount - 1));
  RefVar key(variableCount > 1 ? ArrayElementOrNil(variables.Get(), 0) : NILREF);
  RefVar iterator(HiddenName(base, "|iter"));
  RefVar index, result;
  if (collect) {
    index = HiddenName(base, "|index");
    result = HiddenName(base, "|result");
  }
  RefVar aref(Intern("aref"));
  RefVar setAref(Intern("setAref"));
  RefVar newIterator(Intern("newiterator"));
  RefVar arrayClass(RSSYMarray);
  RefVar constant;

  WalkForCode(collection, false);
  constant = MAKEBOOLEAN(deep);
  EmitPush(constant);
  EmitFuncall(newIterator, 2);
  EmitVarSet(iterator);
  // The iterator's count is left on the stack, the class goes on top, and the special operand
  // makes make-array take the size from the stack instead of from the instruction. The index
  // starts at 0.
  if (collect) {
    EmitVarGet(iterator);
    constant = MAKEINT(deep ? kForEachDeepSlot : kForEachLengthSlot);
    EmitPush(constant);
    EmitFuncall(aref, 2);
    EmitPush(arrayClass);
    Emit(kOpMakeArray, kMakeArrayWithSize);
    EmitVarSet(result);
    constant = MAKEINT(0);
    EmitPush(constant);
    EmitVarSet(index);
  }

  long entry = EmitPlaceholder();
  long top = CurPC();
  BeginLoop();
  EmitVarGet(iterator);
  constant = MAKEINT(kForEachValueSlot);
  EmitPush(constant);
  EmitFuncall(aref, 2);
  EmitVarSet(value);
  if (NOTNIL(key.Get())) {
    EmitVarGet(iterator);
    constant = MAKEINT(kForEachTagSlot);
    EmitPush(constant);
    EmitFuncall(aref, 2);
    EmitVarSet(key);
  }
  if (collect) {
    // The result array and the index wait on the stack while the body computes the element, then
    // setAref stores it and its own result is popped. Incrementing the index leaves the increment
    // and the new value behind, and the loop does not use them, so both are popped.
    EmitVarGet(result);
    EmitVarGet(index);
    WalkForCode(body, false);
    EmitFuncall(setAref, 3);
    EmitPop();
    constant = MAKEINT(1);
    EmitPush(constant);
    EmitVarIncr(index);
    EmitPop();
    EmitPop();
  } else {
    WalkForEffect(body);
  }
  // The iterator advances after the body, while the first round enters at the test below; an empty
  // collection therefore skips the body, and the first element is not passed over.
  EmitVarGet(iterator);
  EmitSimple(kSimpleIterNext);
  Backpatch(entry, kOpBranch, CurPC());
  EmitVarGet(iterator);
  EmitSimple(kSimpleIterDone);
  fFunction->EmitThree(kOpBranchIfFalse, top);
  long skipBreak = 0;
  // A normal exit from collect must pass over the cleanup that follows EndLoop, since its stack
  // holds nothing to clean. A plain foreach simply pushes NIL as its value before the break lands.
  if (collect) {
    skipBreak = EmitPlaceholder();
  } else {
    EmitPush(gNoRef);
  }
  EndLoop();
  if (collect) {
    // A break leaves the result array and the index under its value.
    EmitVarSet(result);
    EmitPop();
    EmitPop();
    // Both ways out meet here with the outcome in the hidden result variable. It is pushed as the
    // loop's value, then the result and iterator variables are set to NIL, so they no longer hold
    // on to the array or the iterator.
    Backpatch(skipBreak, kOpBranch, CurPC());
    EmitVarGet(result);
    EmitPush(gNoRef);
    EmitVarSet(result);
  }
  EmitPush(gNoRef);
  EmitVarSet(iterator);
}

// Emits the object of a path and returns the part of the path not yet pushed: a symbol, a path
// array, or NIL if the path is on the stack already. The caller pushes what it gets and emits the
// final instruction. For a.b.c it pushes a and returns a path array of b and c, so one access
// covers both; a fourth name is appended to that array.
Ref TCompiler::WalkForPath(const RefVar& node, long& flag) {
  CheckStack();
  if (KindOf(node.Get()) != '.') Error(kCompErrPathExpected, node);
  RefVar object(ArrayElementOrNil(node.Get(), 1));
  RefVar path(ArrayElementOrNil(node.Get(), 2));
  bool objectIsPath = KindOf(object.Get()) == '.';
  if (KindOf(path.Get()) == tokenCONST && IsSymbol(ArrayElementOrNil(path.Get(), 1))) {
    RefVar symbol(ArrayElementOrNil(path.Get(), 1));
    if (!objectIsPath) {
      WalkForCode(object, false);
      return symbol;
    }
    RefVar inner(WalkForPath(object, flag));
    if (IsSymbol(inner.Get())) {
      RefVar pathClass(RSSYMpathexpr);
      Ref pathExpr = AllocateArray(pathClass, 2);
      Slots(pathExpr)[0] = inner.Get();
      Slots(pathExpr)[1] = symbol.Get();
      return pathExpr;
    }
    if (IsArray(inner.Get())) {
      AddArraySlot(inner, symbol);
      return inner;
    }
    // The inner path ended in a computed part, already on the stack, so it cannot be merged with
    // this symbol and must be fetched first. The flag given by the caller goes to the first
    // get-path emitted; setting it to 0 makes the following ones use 0.
    Emit(kOpGetPath, flag);
    flag = 0;
    return symbol;
  }
  if (!objectIsPath) {
    WalkForCode(object, false);
    WalkForCode(path, false);
    return NILREF;
  }
  // A computed part cannot join a path array, so what was gathered so far is fetched first and the
  // computed part is then pushed against that result. NIL tells the caller that object and path
  // are both on the stack.
  RefVar inner(WalkForPath(object, flag));
  if (NOTNIL(inner.Get())) EmitPush(inner);
  Emit(kOpGetPath, flag);
  flag = 0;
  WalkForCode(path, false);
  return NILREF;
}

// Flattens nested joins into one list of pieces and returns how many were pushed, so that the
// whole chain needs a single array and one stringer call. For a & b && c the pieces are a, b, a
// space and c, and the result is 4. The order of the pushes is the order of the text.
long TCompiler::WalkForStringer(const RefVar& node) {
  CheckStack();
  long kind = KindOf(node.Get());
  if (kind != '&' && kind != tokenAMPERAMPER) {
    WalkForCode(node, false);
    return 1;
  }
  RefVar left(ArrayElementOrNil(node.Get(), 1));
  RefVar right(ArrayElementOrNil(node.Get(), 2));
  long count = WalkForStringer(left);
  if (kind == tokenAMPERAMPER) {
    RefVar space(MakeString(" "));
    EmitPush(space);
    ++count;
  }
  return count + WalkForStringer(right);
}

// Asks whether something exists without fetching it: the last step of a path, the message or the
// variable is handed over by name. The path starts with flag 0, unlike a plain read. Operands
// other than a path, a message or a variable are refused.
void TCompiler::WalkExists(const RefVar& operand) {
  switch (KindOf(operand.Get())) {
    case '.': {
      long flag = 0;
      RefVar path(WalkForPath(operand, flag));
      if (NOTNIL(path.Get())) EmitPush(path);
      RefVar function(Intern("hasPath"));
      EmitFuncall(function, 2);
      return;
    }
    case ':': {
      RefVar receiver(ArrayElementOrNil(operand.Get(), 2));
      WalkForCode(receiver, false);
      RefVar message(ArrayElementOrNil(operand.Get(), 1));
      EmitPush(message);
      RefVar function(Intern("hasVariable"));
      EmitFuncall(function, 2);
      return;
    }
    case tokenSYMBOL: {
      RefVar name(ArrayElementOrNil(operand.Get(), 1));
      EmitPush(name);
      RefVar function(Intern("hasVar"));
      EmitFuncall(function, 1);
      return;
    }
    default:
      Error(kCompErrBadExists);
  }
}

// Arguments go first, then the receiver, then the message name on top. Without a receiver only the
// arguments and the name are pushed and a resend form is chosen, so the count operand covers the
// arguments alone in all four forms.
void TCompiler::WalkSend(long kind, const RefVar& message, const RefVar& receiver, const RefVar& arguments) {
  long count = CountOf(arguments.Get());
  RefVar argument;
  for (long i = 0; i < count; ++i) {
    argument = Slots(arguments.Get())[i];
    WalkForCode(argument, false);
  }
  if (NOTNIL(receiver.Get())) {
    WalkForCode(receiver, false);
    EmitPush(message);
    Emit(kind == ':' ? kOpSend : kOpSendIfDefined, count);
  } else {
    EmitPush(message);
    Emit(kind == ':' ? kOpResend : kOpResendIfDefined, count);
  }
}

bool TCompiler::WalkAssignment(const RefVar& target, const RefVar& value, bool forEffect) {
  switch (KindOf(target.Get())) {
    case '.': {
      long flag = 1;
      RefVar path(WalkForPath(target, flag));
      if (NOTNIL(path.Get())) EmitPush(path);
      WalkForCode(value, false);
      // The operand of set-path says whether the assigned value stays on the stack, so an
      // assignment made for effect needs no pop. The flag from WalkForPath affects only the reads
      // on the way to the target.
      Emit(kOpSetPath, forEffect ? 0 : 1);
      return !forEffect;
    }
    case '[': {
      RefVar object(ArrayElementOrNil(target.Get(), 1));
      RefVar index(ArrayElementOrNil(target.Get(), 2));
      WalkForCode(object, false);
      // Object, index and value are pushed in the argument order of setAref. The call leaves a
      // result even when only the effect is wanted, so this case returns true and the caller pops
      // it.
      WalkForCode(index, false);
      WalkForCode(value, false);
      RefVar function(Intern("setAref"));
      EmitFuncall(function, 3);
      return true;
    }
    default: {
      RefVar name(ArrayElementOrNil(target.Get(), 1));
      // Constants are refused before the value is walked. Setting the variable takes the value off
      // the stack, so where the assignment is itself used as a value, the variable is read back.
      if (fFunction->IsConstant(name)) Error(kCompErrAssignToConstant, name);
      WalkForCode(value, false);
      EmitVarSet(name);
      if (forEffect) return false;
      EmitVarGet(name);
      return true;
    }
  }
}
