// The debug functions for scripts. `FindForm` walks views and templates depth first; the forms on the
// current search path are kept in a script array so that a path built by scripts that leads back to
// one of them ends instead of recursing without end.
#include "system/DebugFunctions.h"

#include "base/CharEncoding.h"
#include "interpreter/NativeArguments.h"
#include "interpreter/NativeBinding.h"
#include "interpreter/VariableLookup.h"
#include "objects/ArraySlots.h"
#include "objects/Objects.h"
#include "objects/REPOutput.h"
#include "views/core/Application.h"
#include "views/core/RootView.h"
#include "views/core/Views.h"

// Implements a recursive search over views and templates, plus small script entry points for the
// tablet, idle running and serial debugging. FindForm starts with an empty path array and hands it
// to Find, which tests one form and then recurses through FindInChildren. Each level pushes its
// form onto that shared path and pops it before returning, so the path lists just the ancestors of
// the form being tested. FDebug starts the same search at the root view. The natives become
// callable by scripts once the two register functions have run.
bool gWantSerialDebugging = false;
void (*gHobbleTabletHook)() = nullptr;

namespace debug_functions {

constexpr UniChar kInkMarker = 0xFC01;
constexpr long kServiceNameLength = 4;

// The found flag separates a slot that holds NIL from a slot that does not exist, which the
// returned value alone cannot show.
Ref ProtoVariable(const RefVar& form, const char* name, bool* found) {
  long wasFound = 0;
  RefVar tag(Intern(name));
  Ref value = GetProtoVariable(form, tag, &wasFound);
  *found = wasFound != 0;
  return value;
}

// Whether two strings hold the same characters.
bool SameString(const RefVar& a, const RefVar& b, long skipInA) {
  // Length counts bytes including the terminating zero character, so a three-letter string has 8
  // bytes and 8 / 2 - 1 = 3 characters. Characters skipped in a are taken off before the lengths
  // are compared.
  const long lengthA = Length(a) / 2 - 1 - skipInA;
  const long lengthB = Length(b) / 2 - 1;
  if (lengthA != lengthB || lengthA < 0) return false;
  const UniChar* x = reinterpret_cast<const UniChar*>(BinaryData(a)) + skipInA;
  const UniChar* y = reinterpret_cast<const UniChar*>(BinaryData(b));
  for (long k = 0; k < lengthA; ++k)
    if (x[k] != y[k]) return false;
  return true;
}

// Whether the form itself answers to a string key: its `debug` name or hash, else its text.
bool FormMatchesString(const RefVar& form, const RefVar& key) {
  bool found = false;
  RefVar debug(ProtoVariable(form, "debug", &found));
  if (IsString(debug) && SameString(debug, key, 0)) return true;
  // Script integers are compared as whole refs, which works because DebugHashValue returns its
  // hash already made into a script integer.
  if (ISINT(debug.Get()) && debug.Get() == DebugHashValue(key)) return true;
  RefVar text(ProtoVariable(form, "text", &found));
  // A form without a text slot fails quietly; one whose text is something else than a string is
  // printed first, when there is an output to print to.
  if (!found) return false;
  if (!IsString(text)) {
    if (gREPout != nullptr) {
      gREPout->Print("### non-string found in 'text slot!\r");
      gREPout->ConsumeFrame(form, 0, 0);
      gREPout->Print("\r");
    }
    return false;
  }
  const long length = Length(text) / 2 - 1;
  const UniChar* characters = reinterpret_cast<const UniChar*>(BinaryData(text));
  // A leading ink marker is left out of the comparison, so a text of the marker followed by "ab"
  // matches the key "ab".
  const long skip = length > 0 && characters[0] == kInkMarker ? 1 : 0;
  return SameString(text, key, skip);
}

// Compares by identity, not by content: two equal but distinct frames do not count as the same
// form.
bool OnPath(const RefVar& path, Ref form) {
  const long count = Length(path);
  for (long k = 0; k < count; ++k)
    if (GetArraySlotRef(path, k) == form) return true;
  return false;
}

// Declared ahead because Find and FindInChildren call each other.
Ref Find(const RefVar& form, const RefVar& key, const RefVar& path);

// Searches the children of a form: its open view's child views, else its template's `viewChildren`.
Ref FindInChildren(const RefVar& form, const RefVar& key, const RefVar& path) {
  if (TView* view = GetView(form)) {
    TListLoop loop(view->children);
    while (TView* child = static_cast<TView*>(loop.Next())) {
      RefVar childFrame(child->context.Get());
      RefVar result(Find(childFrame, key, path));
      if (NOTNIL(result.Get())) return result;
    }
    // An open view is searched through its child views alone; the template's `viewChildren` are
    // not tried as a second choice.
    return NILREF;
  }
  bool found = false;
  RefVar children(ProtoVariable(form, "viewChildren", &found));
  if (!IsArray(children)) return NILREF;
  for (long k = 0; k < Length(children); ++k) {
    RefVar child(GetArraySlotRef(children, k));
    RefVar result(Find(child, key, path));
    if (NOTNIL(result.Get())) return result;
  }
  return NILREF;
}

Ref Find(const RefVar& form, const RefVar& key, const RefVar& path) {
  if (!IsFrame(form) || OnPath(path, form.Get())) return NILREF;
  // An array key is a path: each element is searched from the form the previous one found, and the
  // first miss ends it with NIL. This must come before the form is pushed, or the first element's
  // search from the same form would be stopped by OnPath. An empty array answers the form itself.
  if (IsArray(key)) {
    RefVar result(form);
    for (long k = 0; k < Length(key) && NOTNIL(result.Get()); ++k) {
      RefVar element(GetArraySlotRef(key, k));
      result = Find(result, element, path);
    }
    return result;
  }
  // From here to the ShrinkArray below there must be no early return, or the form would stay on
  // the path and later searches would skip it.
  AddArraySlot(path, form);
  RefVar result(NILREF);
  if (IsString(key)) {
    if (FormMatchesString(form, key)) result = form;
  } else if (ISINT(key.Get())) {
    bool found = false;
    RefVar children(ProtoVariable(form, "viewChildren", &found));
    // Indexes count from 0. One out of range is no error: the search goes on below, so key 5 on a
    // form with two children finds the sixth child of the first descendant that has one.
    const long index = static_cast<long>(RINT(key.Get()));
    if (IsArray(children) && index >= 0 && index < Length(children)) {
      RefVar child(GetArraySlotRef(children, index));
      result = child;
      // When the chosen template is open as a view under this form, the live view's frame is
      // answered instead of the template.
      if (TView* view = GetView(form, child)) {
        if (NOTNIL(view->context.Get())) result = view->context.Get();
      }
    }
  }
  // The form itself is tried before its descendants, so an outer match wins over an inner one.
  if (ISNIL(result.Get())) result = FindInChildren(form, key, path);
  ShrinkArray(path, Length(path) - 1);
  return result;
}

// The service name as at most 4 characters of the 8-bit encoding (not used further: no link opens).
void ReadServiceName(const RefVar& service, char (&name)[kServiceNameLength + 1]) {
  name[0] = 0;
  if (IsString(service)) ConvertFromUnicode(GetCString(service), name, kSystemEncoding, kServiceNameLength);
}

}  // namespace debug_functions

using namespace debug_functions;

// Worked example: "Ab" folds to 97 and 98, giving h = 97, then 98 XOR 194 = 160. Anything but a
// string hashes to 0.
Ref DebugHashValue(const RefVar& string) {
  uint32_t h = 0;
  if (IsString(string)) {
    const long length = Length(string) / 2;
    const UniChar* characters = reinterpret_cast<const UniChar*>(BinaryData(string));
    for (long k = 0; k < length && characters[k] != 0; ++k) {
      uint32_t c = characters[k];
      if (c >= 'A' && c <= 'Z') c += 'a' - 'A';
      h = c ^ (h * 2);
    }
  }
  // Shifting up and back down copies bit 29 into the two top bits, so the result is signed: h =
  // 0x20000000 becomes -536870912.
  const int32_t low30 = static_cast<int32_t>(h << 2) >> 2;
  return MAKEINT(low30);
}

Ref FindForm(const RefVar& form, const RefVar& key) {
  RefVar path(MakeArray(0));
  return Find(form, key, path);
}

Ref FDebug(const RefVar&, const RefVar& key) {
  if (gRootView == nullptr) return NILREF;
  RefVar root(gRootView->context.Get());
  return FindForm(root, key);
}

Ref FDebugMemoryStats(const RefVar&) {
  return NILREF;
}

Ref FDebugRunUntilIdle(const RefVar&) {
  if (gRootView != nullptr) gRootView->Update();
  if (gApplication == nullptr) return NILREF;
  gApplication->Run();
  // Actions run one at a time with a screen update after each. The loop ends only when
  // RunNextDelayedAction answers 0, so actions that keep queuing others keep it running.
  while (gApplication->RunNextDelayedAction() != 0)
    if (gRootView != nullptr) gRootView->Update();
  return NILREF;
}

Ref FHobbleTablet(const RefVar&) {
  if (gHobbleTabletHook != nullptr) gHobbleTabletHook();
  return NILREF;
}

Ref FInitSerialDebugging(const RefVar&, const RefVar& service, const RefVar& modeRef) {
  const long mode = IntegerArgument(modeRef);
  char name[kServiceNameLength + 1];
  ReadServiceName(service, name);
  gWantSerialDebugging = true;
  if (mode != 0) gWantSerialDebugging = false;
  // Mode 0 is the only one that leaves the flag set. Modes 2 to 9 also answer 0 but clear it; 1,
  // negative modes and those above 9 are refused.
  return MAKEINT(mode == 0 || (mode >= 2 && mode <= 9) ? 0 : kSerialDebuggingRefused);
}

Ref FPreInitSerialDebugging(const RefVar&, const RefVar& service, const RefVar& word,
                            const RefVar& countRef) {
  IntegerArgument(word);
  const long count = IntegerArgument(countRef);
  char name[kServiceNameLength + 1];
  ReadServiceName(service, name);
  // Only the count decides the answer: below 1 gives 0, anything else is refused.
  return MAKEINT(count < 1 ? 0 : kSerialDebuggingRefused);
}

void RegisterSerialDebuggerNatives() {
  // The table is static because it is passed as a template argument, which needs static storage.
  // The number in each row counts the script arguments without the receiver.
  static constexpr SNativeRegistration kNatives[] = {
      {"FInitSerialDebugging", FInitSerialDebugging, 2},
      {"FPreInitSerialDebugging", FPreInitSerialDebugging, 3},
  };
  RegisterNativeFunctions<kNatives>();
}

void RegisterDebugFunctionNatives() {
  static constexpr SNativeRegistration kNatives[] = {
      {"FDebug", FDebug, 1},
      {"FDebugMemoryStats", FDebugMemoryStats, 0},
      {"FDebugRunUntilIdle", FDebugRunUntilIdle, 0},
      {"FHobbleTablet", FHobbleTablet, 0},
  };
  RegisterNativeFunctions<kNatives>();
}
