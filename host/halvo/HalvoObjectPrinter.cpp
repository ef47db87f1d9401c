// The object printer. The activation frame of ObjectToString holds, by position after the argument
// frame's four slots, what the printer finds by name in its lexical scope:
//   slot 4   NIL
//   slot 5   an array of class L1 with one NIL element (NIL again when the call fails)
//   slot 6   the limit setting L12        slot 7   the limit setting L16
//   slot 8   the setting L6 is not NIL    slot 9   the setting L3 is not NIL
//   slot 10  a closure of L20 (the printer)   slot 11  a closure of L18 (the finisher)
//   slot 12  the setting L8 when a string, else L11
#include "host/halvo/HalvoObjectPrinter.h"

#include "base/Exceptions.h"
#include "host/halvo/HalvoRuntime.h"
#include "interpreter/ArrayNatives.h"
#include "interpreter/Functions.h"
#include "interpreter/ScriptCalls.h"
#include "objects/ArraySlots.h"
#include "objects/Cloning.h"
#include "objects/ObjectExceptions.h"
#include "objects/ObjectIterator.h"
#include "objects/Objects.h"
#include "objects/StringNatives.h"
#include "objects/Symbols.h"

namespace halvo_object_printer {

// An unusable limit setting becomes this number instead of NIL, so the limit comparisons need no
// case for a missing limit.
constexpr long kNoLimit = 65535;
const char* const kOutOfMemory = "evt.ex.outofmem";

Ref PrinterLiteral(const RefVar& env, long n) {
  return HalvoLiteral(env, n);
}

Ref PrinterGlobalFunction(const RefVar& env, long n) {
  RefVar name(PrinterLiteral(env, n));
  return HalvoGlobalFunction(name);
}

// ----- ObjectToString -----

// Global function L4 called with Li.
Ref GlobalSetting(const RefVar& env, long i) {
  RefVar reader(PrinterGlobalFunction(env, 4));
  RefVar name(PrinterLiteral(env, i));
  return VSCall(reader, name);
}

// The setting when global function L14 accepts it and it is not negative, else 65535.
Ref LimitSetting(const RefVar& env, long i) {
  RefVar value(GlobalSetting(env, i));
  RefVar test(PrinterGlobalFunction(env, 14));
  RefVar zero(MAKEINT(0));
  // The test by L14 comes first so that a value it rejects never reaches the comparison. A setting
  // of 0 is kept as a limit of 0, while -1 becomes 65535.
  if (NOTNIL(VSCall(test, value)) && !HalvoLessThan(value, zero)) return value.Get();
  return MAKEINT(kNoLimit);
}

// Carries the arguments into the guarded call and the outcome out of it, since HalvoTryEvtEx gives
// its procedures a single untyped pointer. When failed is true, result is still NIL and
// outOfMemory tells which text to answer.
struct SPrintRun {
  RefVar env;
  RefVar ctx;
  RefVar object;
  RefVar result;
  bool outOfMemory = false;
  bool failed = false;
};

// Prints the object at depth 0 with the closure in slot 10, then gives the whole text to the
// closure in slot 11. Both slots must be filled before this runs.
void PrintAll(void* data) {
  auto* run = static_cast<SPrintRun*>(data);
  RefVar printer(GetArraySlotRef(run->ctx.Get(), 10));
  RefVar zero(MAKEINT(0));
  RefVar text(VSCall(printer, run->object, zero));
  RefVar finisher(GetArraySlotRef(run->ctx.Get(), 11));
  run->result = VSCall(finisher, text);
}

void PrintFailed(void* data, Exception* exception) {
  auto* run = static_cast<SPrintRun*>(data);
  run->failed = true;
  // Exceptions outside "evt.ex" have been passed on before this point, so the test only separates
  // running out of memory from other script exceptions.
  run->outOfMemory = Subexception(exception->name, kOutOfMemory) != 0;
}

// ----- The printer -----

struct SPrinter {
  // Literal numbers here refer to the printer's own frame, not to that of ObjectToString: L12
  // names a limit setting there but is an argument of the search here.
  RefVar env;
  RefVar ctx;
  // Looked up once per printed value and used for all the joins of that value.
  RefVar join;

  Ref Array(long n) const {
    RefVar arrayClass(PrinterLiteral(env, 5));
    return AllocateArray(arrayClass, n);
  }
  Ref Call1(long k, const RefVar& x) const {
    RefVar function(PrinterGlobalFunction(env, k));
    return VSCall(function, x);
  }
  bool Is(long k, const RefVar& x) const { return NOTNIL(Call1(k, x)); }
  Ref Var(long k) const {
    RefVar name(PrinterLiteral(env, k));
    return HalvoFindVariable(ctx, name);
  }
  Ref Lit(long k) const { return PrinterLiteral(env, k); }
  // join[pieces…]
  Ref Join(std::initializer_list<Ref> pieces) const {
    RefVar array(Array(static_cast<long>(pieces.size())));
    long i = 0;
    for (Ref piece : pieces)
      SetArraySlotRef(array.Get(), i++, piece);
    return VSCall(join, array);
  }
};

// join[Li when the number is above 0 else Lj, text]
Ref SignedNumber(const SPrinter& p, const RefVar& number, const RefVar& text, long i, long j) {
  RefVar zero(MAKEINT(0));
  // Zero goes with the negatives: 5 takes Li, while 0 and -5 take Lj.
  RefVar sign(p.Lit(HalvoGreaterThan(number, zero) ? i : j));
  return p.Join({sign.Get(), text.Get()});
}

// Frames and arrays share these steps; the flag picks the literals and decides whether elements
// carry their tags. The list in var(L11) is shared by the nested calls, which is how an aggregate
// met deeper down is recognized.
Ref PrintAggregate(const SPrinter& p, const RefVar& object, const RefVar& depth, bool frame) {
  // 1. and 2. An aggregate printed before is a back-reference.
  RefVar printed(p.Var(11));
  RefVar search(PrinterGlobalFunction(p.env, 13));
  RefVar one(MAKEINT(1));
  RefVar twelve(p.Lit(12));
  RefVar nil(NILREF);
  // The search starts at position 1, past the NIL element with which ObjectToString creates the
  // list.
  RefVar index(VSCall(search, printed, object, one, twelve, nil));
  RefVar indexName(p.Lit(14));
  // Stored even when NIL, so the variable does not keep the index of an aggregate found earlier.
  HalvoSetVariable(p.ctx, indexName, index);
  if (NOTNIL(index.Get())) {
    RefVar open(p.Lit(frame ? 15 : 33));
    RefVar found(p.Var(14));
    RefVar close(p.Lit(frame ? 16 : 34));
    return p.Join({open.Get(), found.Get(), close.Get()});
  }
  // 3. The header, numbered by the list of aggregates before this one joins it.
  RefVar number(MAKEINT(Length(printed)));
  RefVar header;
  if (frame) {
    RefVar open(p.Lit(17));
    RefVar close(p.Lit(18));
    header = p.Join({open.Get(), number.Get(), close.Get()});
  } else {
    RefVar objectClass(ClassOf(object));
    RefVar ownClass(p.Lit(5));
    RefVar classText(NILREF);
    // The class is shown only when it differs from L5. Otherwise classText stays NIL and still
    // goes to the join as the fourth piece.
    if (HalvoNotEqual(objectClass, ownClass)) {
      RefVar after(p.Lit(37));
      classText = p.Join({objectClass.Get(), after.Get()});
    }
    RefVar open(p.Lit(35));
    RefVar middle(p.Lit(36));
    header = p.Join({open.Get(), number.Get(), middle.Get(), classText.Get()});
  }
  // 4.
  RefVar list(p.Var(11));
  // The object joins the list before its elements are printed, so one that contains itself is
  // found by the nested call instead of recursing without end. The header's number is the position
  // taken here: with only the initial NIL element in the list, Length is 1 and the object becomes
  // element 1.
  AddArraySlot(list, object);
  RefVar text(header);
  RefVar limit(p.Var(19));
  // The comparison is strict: with a limit of 0 an aggregate at depth 0 still shows its elements,
  // and one at depth 1 is cut. A cut aggregate is already in the list, so meeting it again gives a
  // back-reference, even at a smaller depth.
  if (HalvoGreaterThan(depth, limit)) {
    // 5. Too deep: the header and the object's short text.
    RefVar marker(p.Lit(frame ? 20 : 38));
    RefVar brief(p.Call1(4, object));
    text = p.Join({header.Get(), marker.Get(), brief.Get()});
  } else {
    // 6. The elements, up to the width.
    RefVar count(MAKEINT(0));
    RefVar deeper(HalvoAdd(depth, one));
    for (TObjectIterator it(object); !it.Done(); it.Next()) {
      count = HalvoAdd(count, one);
      RefVar width(p.Var(21));
      // The count already includes the current element. With a width of 3, three elements print in
      // full without a marker; a fourth adds the marker and ends the loop.
      if (HalvoGreaterThan(count, width)) {
        RefVar more(p.Lit(frame ? 22 : 39));
        text = p.Join({text.Get(), more.Get()});
        break;
      }
      RefVar tag(it.Tag());
      RefVar value(it.Value());
      if (!frame) {
        RefVar element(p.Var(29));
        RefVar elementText(VSCall(element, value, deeper));
        text = p.Join({text.Get(), elementText.Get()});
        continue;
      }
      // Two tags can have their values withheld, each under its own variable: L24 while var(L25)
      // is NIL, and L26 while var(L27) is NIL. The tag still prints, with L28 in place of the
      // value, and the value is not visited, so nothing inside it joins the list.
      RefVar hiddenA(p.Lit(24));
      RefVar hiddenB(p.Lit(26));
      const bool hidden =
          (HalvoEqual(tag, hiddenA) && ISNIL(p.Var(25))) || (HalvoEqual(tag, hiddenB) && ISNIL(p.Var(27)));
      RefVar shown;
      if (hidden) {
        shown = p.Lit(28);
      } else {
        RefVar element(p.Var(29));
        shown = VSCall(element, value, deeper);
      }
      RefVar separator(p.Lit(23));
      text = p.Join({text.Get(), tag.Get(), separator.Get(), shown.Get()});
    }
  }
  // 7.
  RefVar finisher(p.Var(30));
  // The finisher gets the text before the closing piece is added, so the end of the last element
  // is still the end of the string.
  RefVar finished(VSCall(finisher, text));
  RefVar close(p.Lit(frame ? 31 : 40));
  return p.Join({finished.Get(), close.Get()});
}

// The first test that accepts the value decides its form, so the order matters wherever a value
// could pass two tests. A value that L0 rejects gets the fixed text L1 and reaches no later test;
// one that passes L0 but no later test goes to global function L55.
Ref PrintOne(const SPrinter& p, const RefVar& object, const RefVar& depth) {
  if (!p.Is(0, object)) return p.Lit(1);
  if (p.Is(2, object)) {
    RefVar lead(p.Lit(3));
    RefVar text(p.Call1(4, object));
    return p.Join({lead.Get(), text.Get()});
  }
  if (p.Is(6, object)) {
    RefVar value(p.Call1(7, object));
    RefVar one(MAKEINT(1));
    RefVar pair(p.Array(2));
    // The formatter gets the value and a flag for exactly one: 1 gives [1, TRUE] and 5 gives [5,
    // NIL].
    SetArraySlotRef(pair.Get(), 0, value.Get());
    SetArraySlotRef(pair.Get(), 1, HalvoEqual(value, one) ? TRUEREF : NILREF);
    RefVar format(PrinterGlobalFunction(p.env, 9));
    RefVar template_(p.Lit(8));
    return VSCall(format, template_, pair);
  }
  if (p.Is(10, object)) return PrintAggregate(p, object, depth, true);
  if (p.Is(32, object)) return PrintAggregate(p, object, depth, false);
  if (IsString(object)) {
    RefVar quote(MakeString("\""));
    return p.Join({quote.Get(), object.Get(), quote.Get()});
  }
  if (IsSymbol(object)) {
    RefVar apostrophe(MakeString("'"));
    return p.Join({apostrophe.Get(), object.Get()});
  }
  if (p.Is(43, object)) {
    RefVar text(p.Call1(46, object));
    return SignedNumber(p, object, text, 44, 45);
  }
  if (p.Is(47, object)) {
    RefVar format(PrinterGlobalFunction(p.env, 51));
    RefVar option(p.Var(50));
    RefVar text(VSCall(format, object, option));
    return SignedNumber(p, object, text, 48, 49);
  }
  if (p.Is(52, object)) {
    // Only TRUE and NIL have literals of their own here; other values accepted by L52 are printed
    // by L55.
    if (object.Get() == TRUEREF) return p.Lit(54);
    if (ISNIL(object.Get())) return p.Lit(53);
    return p.Call1(55, object);
  }
  // Such an object is shown by class and length alone, so its contents never enter the text.
  if (p.Is(56, object)) {
    RefVar open(p.Lit(57));
    RefVar objectClass(ClassOf(object));
    RefVar middle(p.Lit(58));
    RefVar length(MAKEINT(Length(object)));
    RefVar close(p.Lit(59));
    return p.Join({open.Get(), objectClass.Get(), middle.Get(), length.Get(), close.Get()});
  }
  return p.Call1(55, object);
}

}  // namespace halvo_object_printer

using namespace halvo_object_printer;

Ref HalvoObjectToString(const RefVar&, const RefVar& object, const RefVar& env) {
  // Each call fills its own copy of the frame, so the list of printed aggregates starts afresh and
  // does not carry over from an earlier call.
  RefVar ctx(HalvoEnvironment(env));
  RefVar yes(TRUEREF);
  RefVar nil(NILREF);
  SetArraySlotRef(ctx.Get(), 4, NILREF);
  {
    RefVar arrayClass(PrinterLiteral(env, 1));
    RefVar holder(AllocateArray(arrayClass, 1));
    SetArraySlotRef(ctx.Get(), 5, holder.Get());
  }
  {
    RefVar setting(GlobalSetting(env, 3));
    SetArraySlotRef(ctx.Get(), 9, NOTNIL(setting.Get()) ? TRUEREF : NILREF);
  }
  {
    RefVar setting(GlobalSetting(env, 6));
    SetArraySlotRef(ctx.Get(), 8, NOTNIL(setting.Get()) ? TRUEREF : NILREF);
  }
  {
    RefVar setting(GlobalSetting(env, 8));
    RefVar chosen(IsString(setting) ? setting.Get() : PrinterLiteral(env, 11));
    SetArraySlotRef(ctx.Get(), 12, chosen.Get());
  }
  {
    RefVar limit(LimitSetting(env, 12));
    SetArraySlotRef(ctx.Get(), 6, limit.Get());
  }
  {
    RefVar limit(LimitSetting(env, 16));
    SetArraySlotRef(ctx.Get(), 7, limit.Get());
  }
  // Read from ctx rather than env, because during a send HalvoEnvironment puts the current
  // receiver and implementor there. Both closures are bound to them.
  RefVar receiver(GetArraySlotRef(ctx.Get(), 1));
  RefVar implementor(GetArraySlotRef(ctx.Get(), 2));
  {
    RefVar function(PrinterLiteral(env, 18));
    RefVar closure(SetLexScope(function, ctx, receiver, implementor));
    SetArraySlotRef(ctx.Get(), 11, closure.Get());
  }
  {
    RefVar function(PrinterLiteral(env, 20));
    // The closure is stored in the same frame that serves as its scope, which lets the printer
    // find itself and the settings by name.
    RefVar closure(SetLexScope(function, ctx, receiver, implementor));
    SetArraySlotRef(ctx.Get(), 10, closure.Get());
  }
  SPrintRun run{env, ctx, object, RefVar(NILREF)};
  HalvoTryEvtEx(PrintAll, PrintFailed, &run);
  if (run.failed) {
    // Drops the partly filled list; the text comes from the literal chosen below, not from
    // anything printed so far.
    SetArraySlotRef(ctx.Get(), 5, NILREF);
    return PrinterLiteral(env, run.outOfMemory ? 24 : 25);
  }
  return run.result.Get();
}

Ref HalvoObjectPrinter(const RefVar&, const RefVar& object, const RefVar& depth, const RefVar& env) {
  SPrinter printer{env, RefVar(HalvoEnvironment(env)), RefVar(PrinterGlobalFunction(env, 61))};
  RefVar text(PrintOne(printer, object, depth));
  // The ending follows whichever branch of PrintOne ran, back-references and cut aggregates
  // included.
  RefVar end(printer.Lit(60));
  return printer.Join({text.Get(), end.Get()});
}

Ref HalvoTrimSeparator(const RefVar&, const RefVar& string, const RefVar& env) {
  RefVar separator(PrinterLiteral(env, 0));
  if (!StrEndsWith(string, separator)) return string.Get();
  RefVar length(PrinterGlobalFunction(env, 2));
  RefVar full(VSCall(length, string));
  RefVar two(MAKEINT(2));
  // Two characters go whatever the length of L0, so L0 has to be two characters long. A string of
  // length 7 gives start 5, and the characters at 5 and 6 are removed.
  RefVar start(HalvoSubtract(full, two));
  // The length comes from a script function, so the difference need not be an integer, and RINT
  // may only be applied to one.
  if (!ISINT(start.Get())) _RINTError(start.Get());
  RefVar nothing(NILREF);
  // Edits the string in place from start to its end, so the caller's own object becomes shorter.
  StrMunger(string, static_cast<long>(RINT(start.Get())), -1, nothing, 0, -1);
  return string.Get();
}
