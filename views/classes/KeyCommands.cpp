// Key commands along views' key chains (see KeyCommands.h).
#include "views/classes/KeyCommands.h"

#include <vector>

#include "interpreter/ArrayNatives.h"
#include "interpreter/SortingNatives.h"
#include "interpreter/VariableLookup.h"
#include "objects/ArraySlots.h"
#include "objects/Cloning.h"
#include "objects/FrameMaps.h"
#include "objects/ObjectErrors.h"
#include "objects/ObjectExceptions.h"
#include "objects/ROMConstants.h"
#include "objects/StringNatives.h"
#include "views/classes/KeyEvents.h"
#include "views/core/ViewCommands.h"
#include "views/core/ViewInternal.h"
#include "views/core/Views.h"

namespace key_commands {

// Finds, sends, adds, blocks and groups key commands, which are frames binding a character and
// modifier bits to a message. Lookup, sending, matching and gathering share one path:
// TKeyChainWalk steps through the views by NextKeyCommandView, and the `_keyCommands` array each
// view's context finds is searched in order. That order carries meaning, because earlier entries
// win ties, so the adding and blocking functions insert at index 0. GatherKeyCommands builds the
// fresh array that CategorizeKeyCommands may then reorder and group. InstallKeyCommandHooks has to
// run before the views' key handling reaches any of this through its hooks.
constexpr UniChar kDeleteCharacter = 127;
constexpr UniChar kFirstVisibleCharacter = 32;

Ref Slot(const RefVar& frame, const char* name) {
  RefVar tag(Intern(name));
  return GetFrameSlotRef(frame.Get(), tag.Get());
}

void SetSlot(const RefVar& frame, const char* name, const RefVar& value) {
  RefVar tag(Intern(name));
  SetFrameSlot(frame, tag, value);
}

// The `_keyCommands` a frame finds by proto lookup, NIL when none.
Ref InheritedCommands(const RefVar& frame) {
  if (!IsFrame(frame.Get())) return NILREF;
  RefVar tag(Intern("_keyCommands"));
  long found = 0;
  // The lookup follows protos, so the array returned may belong to a proto and not to the frame
  // itself.
  Ref commands = GetProtoVariable(frame, tag, &found);
  return found != 0 ? commands : NILREF;
}

// A view's key commands when they are an array, else NIL.
Ref ViewCommands(TView* view) {
  RefVar context(view->context.Get());
  Ref commands = InheritedCommands(context);
  // A `_keyCommands` of another type counts as no commands, so the walks pass over that view
  // instead of failing on it.
  return IsArray(commands) ? commands : NILREF;
}

bool IsReadOnly(Ref object) {
  return ISPTR(object) && (ObjectFlags(object) & kObjReadOnly) != 0;
}

// The 16-bit character of a command's `char`; a value that is no character throws.
unsigned long CommandCharacter(const RefVar& command) {
  RefVar character(Slot(command, "char"));
  // The check comes before RCHAR, which can only decode a reference that is a character.
  if (!ISCHAR(character.Get())) ThrowBadTypeWithFrameData(kFramesErrNotACharacter, character);
  return RCHAR(character.Get());
}

unsigned long BitCount(unsigned long bits) {
  unsigned long count = 0;
  // Each pass clears the lowest set bit, so the loop runs once per set bit: binary 1010 becomes
  // 1000, then 0, giving 2.
  for (; bits != 0; bits &= bits - 1)
    ++count;
  return count;
}

// A walk along a key chain that visits each view once: a chain that comes back to a view it has
// passed ends there.
class TKeyChainWalk {
 public:
  explicit TKeyChainWalk(TView* start) : fView(start) {
    // The start is recorded too, so that a chain leading back to it also ends.
    if (start != nullptr) fVisited.push_back(start);
  }
  TView* View() const { return fView; }
  void Advance() {
    // With A naming B and B naming A, the step from B finds A among the visited views and ends the
    // walk. Once the current view is null, further calls leave it null.
    TView* next = fView != nullptr ? NextKeyCommandView(fView) : nullptr;
    for (TView* seen : fVisited)
      if (seen == next) next = nullptr;
    if (next != nullptr) fVisited.push_back(next);
    fView = next;
  }

 private:
  TView* fView;
  // The views passed so far, in order, including the current one; a linear search through them is
  // enough to stop a loop.
  std::vector<TView*> fVisited;
};

// The ROM's template of that name cloned, or an empty frame without the ROM's objects.
Ref CloneTemplate(const char* name) {
  long index = ROMMagicPointerIndex(name);
  RefVar proto(index >= 0 ? ROMObjectAt(index) : NILREF);
  // The template is cloned because callers set slots in the result, which must not reach the
  // shared original.
  return IsFrame(proto.Get()) ? Clone(proto) : AllocateFrame();
}

// The category of commands that name none; an empty text without the ROM's objects.
Ref OtherCategoryName() {
  long index = ROMMagicPointerIndex("othercategoryname");
  Ref name = index >= 0 ? ROMObjectAt(index) : NILREF;
  return IsString(name) ? name : MakeString("");
}

// A copy of an array that is read-only, the array itself otherwise.
Ref WritableArray(const RefVar& array) {
  return IsReadOnly(array.Get()) ? Clone(array) : array.Get();
}

}  // namespace key_commands

unsigned long KeyCommandModifiers(const RefVar& command) {
  Ref modifiers = key_commands::Slot(command, "modifiers");
  if (ISNIL(modifiers)) return 0;
  if (!ISINT(modifiers)) _RINTError(modifiers);
  // Bits outside the mask are dropped, so 0x02000041 gives 0x02000000.
  return static_cast<unsigned long>(RINT(modifiers)) & kKeyCommandModifiersMask;
}

bool UserVisibleChar(unsigned long character) {
  return character >= key_commands::kFirstVisibleCharacter && character != key_commands::kDeleteCharacter &&
         !(character >= kFirstFunctionKeyCharacter && character <= kLastFunctionKeyCharacter);
}

unsigned long GetDisplayCmdChar(const RefVar& command) {
  RefVar shown(key_commands::Slot(command, "showChar"));
  // Only a NIL `showChar` falls back to `char`; one that holds something other than a character
  // throws below.
  if (ISNIL(shown.Get())) shown = key_commands::Slot(command, "char");
  if (!ISCHAR(shown.Get())) ThrowBadTypeWithFrameData(kFramesErrNotACharacter, shown);
  unsigned long character = RCHAR(shown.Get());
  return UserVisibleChar(character) ? character : 0;
}

bool StringsSame(const RefVar& a, const RefVar& b) {
  // Identity is tested first, so two NIL categories count as the same, while NIL against a string
  // does not.
  if (a.Get() == b.Get()) return true;
  if (!IsString(a.Get()) || !IsString(b.Get())) return false;
  return StrEqual(a, b);
}

// Takes an exact modifier match at once, else the command with the most bits among those whose
// bits are all down. With 0x06000000 held, a command with no modifiers scores 0, one with
// 0x02000000 scores 1 and one with 0x08000000 is rejected, so the second is returned with a score
// of 1 and `exact` false. The caller must pass only bits within the mask, since the commands' own
// modifiers are masked before the comparison.
long FindKeyCommandInArray(const RefVar& commands, unsigned long character, unsigned long modifiers,
                           long* score, bool* exact) {
  long best = -1;
  // Starting below 0 lets a command without modifiers, whose score is 0, still be chosen.
  long bestScore = -1;
  *exact = false;
  long count = Length(commands);
  for (long k = 0; k < count; ++k) {
    RefVar command(GetArraySlotRef(commands.Get(), k));
    if (!IsFrame(command.Get())) continue;
    // Only the low 16 bits are compared, so a keystroke value with key code or modifier bits above
    // the character still matches.
    if (key_commands::CommandCharacter(command) != (character & 0xFFFF)) continue;
    unsigned long m = KeyCommandModifiers(command);
    if (m == modifiers) {
      *exact = true;
      *score = static_cast<long>(key_commands::BitCount(modifiers));
      return k;
    }
    if ((m & modifiers) == m) {
      long s = static_cast<long>(key_commands::BitCount(m));
      // The strict comparison keeps the earlier of two equal scores, which is what gives commands
      // inserted at the front their precedence.
      if (s > bestScore) {
        bestScore = s;
        best = k;
      }
    }
  }
  *score = bestScore;
  return best;
}

TView* NextKeyCommandView(TView* view) {
  // The root view ends the chain whatever its own `_nextKeyView` says.
  if (view == nullptr || IsRootView(view)) return nullptr;
  RefVar context(view->context.Get());
  RefVar tag(Intern("_nextKeyView"));
  long found = 0;
  RefVar next(IsFrame(context.Get()) ? GetProtoVariable(context, tag, &found) : NILREF);
  // A missing slot, a NIL slot and a context that is no frame all lead to the parent.
  if (ISNIL(next.Get())) return view->parent;
  if (next.Get() == Intern("none")) return nullptr;
  // A value that names no open view passes the chain on to the parent.
  TView* named = GetView(context, next);
  return named != nullptr ? named : view->parent;
}

// Searches the whole chain for an exact match and falls back to the best partial one. An exact
// match in a parent therefore beats a partial match in the view itself, while among partial
// matches of equal score the nearer view wins.
Ref FindKeyCommand(TView* view, unsigned long character, unsigned long modifiers) {
  RefVar best;
  long bestScore = -1;
  for (key_commands::TKeyChainWalk walk(view); walk.View() != nullptr; walk.Advance()) {
    RefVar commands(key_commands::ViewCommands(walk.View()));
    if (ISNIL(commands.Get())) continue;
    long score = -1;
    bool exact = false;
    long index = FindKeyCommandInArray(commands, character, modifiers, &score, &exact);
    if (index < 0) continue;
    if (exact) return GetArraySlotRef(commands.Get(), index);
    if (score > bestScore) {
      bestScore = score;
      best = GetArraySlotRef(commands.Get(), index);
    }
  }
  return best.Get();
}

Ref SendKeyMessage(TView* view, const RefVar& message) {
  if (view == nullptr) return NILREF;
  RefVar args(MakeArray(1));
  // The script receives the context of the view where the walk began, not of the view that handles
  // the message.
  SetArraySlotRef(args, 0, RefVar(view->context.Get()));
  for (key_commands::TKeyChainWalk walk(view); walk.View() != nullptr; walk.Advance()) {
    RefVar context(walk.View()->context.Get());
    long found = 0;
    // Only `found` matters here: a slot that exists but holds NIL still ends the walk at that
    // view.
    if (IsFrame(context.Get())) GetProtoVariable(context, message, &found);
    if (found != 0) return walk.View()->RunScript(message, args, false);
  }
  return NILREF;
}

// Puts the command at the front, where it wins over existing entries for the same keystroke.
void AddKeyCommand(const RefVar& frame, const RefVar& command) {
  RefVar commands(key_commands::InheritedCommands(frame));
  if (ISNIL(commands.Get())) {
    RefVar fresh(MakeArray(1));
    SetArraySlotRef(fresh, 0, command);
    key_commands::SetSlot(frame, "_keyCommands", fresh);
    return;
  }
  // A read-only array cannot take the insertion, so the frame gets its own copy first; a writable
  // array is changed in place.
  if (key_commands::IsReadOnly(commands.Get())) {
    commands = Clone(commands);
    key_commands::SetSlot(frame, "_keyCommands", commands);
  }
  ArrayInsertAt(commands, 0, command);
}

// Merges the new commands ahead of those the frame already finds. Each is inserted at index 0, so
// they end up reversed: adding [a, b] to [x] gives [b, a, x].
void AddKeyCommands(const RefVar& frame, const RefVar& commands) {
  RefVar inherited(key_commands::InheritedCommands(frame));
  if (ISNIL(inherited.Get())) {
    key_commands::SetSlot(frame, "_keyCommands", commands);
    return;
  }
  // Unlike AddKeyCommand, this copies even a writable array, so the one found by the lookup stays
  // as it was.
  RefVar copy(Clone(inherited));
  long count = Length(commands);
  for (long k = 0; k < count; ++k)
    ArrayInsertAt(copy, k, RefVar(GetArraySlotRef(commands.Get(), k)));
  key_commands::SetSlot(frame, "_keyCommands", copy);
}

// Covers each command for the message along the chain with a blocker of the same character and
// modifiers at the front of this view's array. The search for that keystroke then meets the
// blocker before the command it covers.
void BlockKeyCommand(TView* view, const RefVar& message) {
  if (view == nullptr) return;
  // The matches are collected in full before the view's array changes, so the blockers cannot
  // affect the search.
  RefVar matches(MatchKeyMessage(view, message, 2));
  long count = Length(matches);
  // Without a match the view's slot is left untouched.
  if (count == 0) return;
  RefVar context(view->context.Get());
  RefVar own(key_commands::InheritedCommands(context));
  own = ISNIL(own.Get()) ? MakeArray(0) : key_commands::WritableArray(own);
  key_commands::SetSlot(context, "_keyCommands", own);
  for (long k = 0; k < count; ++k) {
    RefVar match(GetArraySlotRef(matches.Get(), k));
    RefVar blocker(key_commands::CloneTemplate("canonicalkeycommand"));
    // Only `char` and `modifiers` come from the match; everything else in the blocker is what the
    // template supplies.
    key_commands::SetSlot(blocker, "char", RefVar(key_commands::Slot(match, "char")));
    key_commands::SetSlot(blocker, "modifiers", RefVar(key_commands::Slot(match, "modifiers")));
    ArrayInsertAt(own, 0, blocker);
  }
}

Ref MatchKeyMessage(TView* view, const RefVar& message, long mode) {
  // Mode 2 starts from an empty array, so its callers can take the length without testing for NIL;
  // the other modes give NIL when nothing matches.
  RefVar result(mode == 2 ? MakeArray(0) : NILREF);
  for (key_commands::TKeyChainWalk walk(view); walk.View() != nullptr; walk.Advance()) {
    RefVar commands(key_commands::ViewCommands(walk.View()));
    if (ISNIL(commands.Get())) continue;
    long count = Length(commands);
    for (long k = 0; k < count; ++k) {
      RefVar command(GetArraySlotRef(commands.Get(), k));
      if (!IsFrame(command.Get()) || !EQRef(key_commands::Slot(command, "keyMessage"), message.Get()))
        continue;
      if (mode == 0) return command.Get();
      if (mode == 1) {
        if (GetDisplayCmdChar(command) != 0) return command.Get();
        continue;
      }
      AddArraySlot(result, command);
    }
  }
  return result.Get();
}

// Two commands are duplicates when character and masked modifiers agree, even if their messages
// differ. Entries must be frames with a valid `char`, or the comparison throws.
bool AlreadyInCommandArray(const RefVar& array, const RefVar& command) {
  unsigned long modifiers = KeyCommandModifiers(command);
  unsigned long character = key_commands::CommandCharacter(command);
  long count = Length(array);
  for (long k = 0; k < count; ++k) {
    RefVar other(GetArraySlotRef(array.Get(), k));
    if (KeyCommandModifiers(other) == modifiers && key_commands::CommandCharacter(other) == character)
      return true;
  }
  return false;
}

// The chain runs from the nearest view outwards and the first command for a keystroke is kept, so
// a nearer command hides a farther one with the same keystroke.
Ref GatherKeyCommands(TView* view) {
  RefVar gathered(MakeArray(0));
  for (key_commands::TKeyChainWalk walk(view); walk.View() != nullptr; walk.Advance()) {
    RefVar commands(key_commands::ViewCommands(walk.View()));
    if (ISNIL(commands.Get())) continue;
    long count = Length(commands);
    for (long k = 0; k < count; ++k) {
      RefVar command(GetArraySlotRef(commands.Get(), k));
      if (!IsFrame(command.Get())) continue;
      if (!AlreadyInCommandArray(gathered, command)) AddArraySlot(gathered, command);
    }
  }
  return gathered.Get();
}

// Sorts the commands by category, collects neighbours into groups, then orders the groups and
// their members. The array passed in is itself reordered and has entries replaced, so callers
// should hand over one they own, such as the result of GatherKeyCommands.
Ref CategorizeKeyCommands(const RefVar& commands) {
  RefVar other(key_commands::OtherCategoryName());
  RefVar categoryTag(Intern("category"));
  long count = Length(commands);
  for (long k = 0; k < count; ++k) {
    RefVar command(GetArraySlotRef(commands.Get(), k));
    if (!IsFrame(command.Get()) || NOTNIL(key_commands::Slot(command, "category"))) continue;
    // The command frame may still belong to a view's array, so the category is added to a copy.
    RefVar copy(Clone(command));
    SetFrameSlot(copy, categoryTag, other);
    SetArraySlotRef(commands, k, copy);
  }
  RefVar test(Intern("str<"));
  // Sorting must come before grouping, because each command is compared only with the group opened
  // last.
  SortArray(commands, test, categoryTag);
  RefVar result(MakeArray(0));
  RefVar group;
  for (long k = 0; k < count; ++k) {
    RefVar command(GetArraySlotRef(commands.Get(), k));
    // Commands without a name or a visible character are left out, and a category holding nothing
    // else gets no group.
    if (!IsFrame(command.Get()) || ISNIL(key_commands::Slot(command, "name")) ||
        GetDisplayCmdChar(command) == 0)
      continue;
    RefVar category(key_commands::Slot(command, "category"));
    if (NOTNIL(group.Get()) && StringsSame(category, RefVar(key_commands::Slot(group, "category")))) {
      RefVar members(key_commands::Slot(group, "keyCommands"));
      AddArraySlot(members, command);
      continue;
    }
    group = key_commands::CloneTemplate("canonicalkeycommandcategory");
    SetFrameSlot(group, categoryTag, category);
    RefVar members(MakeArray(1));
    SetArraySlotRef(members, 0, command);
    key_commands::SetSlot(group, "keyCommands", members);
    AddArraySlot(result, group);
  }
  SortArray(result, test, categoryTag);
  RefVar nameTag(Intern("name"));
  bool moved = false;
  for (long k = 0; k < Length(result); ++k) {
    RefVar entry(GetArraySlotRef(result.Get(), k));
    long last = Length(result) - 1;
    // Moves the group of uncategorized commands to the end: [A, Other, Z] becomes [A, Z, Other].
    if (!moved && k < last && StringsSame(RefVar(key_commands::Slot(entry, "category")), other)) {
      moved = true;
      for (long j = k; j < last; ++j)
        SetArraySlotRef(result, j, RefVar(GetArraySlotRef(result.Get(), j + 1)));
      SetArraySlotRef(result, last, entry);
      // Z now stands at index k, so the index steps back to let its members be sorted as well.
      --k;
      continue;
    }
    RefVar members(key_commands::Slot(entry, "keyCommands"));
    SortArray(members, test, nameTag);
  }
  return result.Get();
}

namespace key_commands {

Ref FindFromHook(TView* view, unsigned long character, unsigned long modifiers) {
  return FindKeyCommand(view, character, modifiers);
}

// The hook passes a whole command frame, so its message is taken out before the chain is walked.
void SendFromHook(TView* view, const RefVar& keyCommand) {
  RefVar message(Slot(keyCommand, "keyMessage"));
  SendKeyMessage(view, message);
}

}  // namespace key_commands

void InstallKeyCommandHooks() {
  gViewKeyHooks.findKeyCommand = key_commands::FindFromHook;
  gViewKeyHooks.sendKeyMessage = key_commands::SendFromHook;
  // Replaces the default sender, which follows parents only, with one that also honours
  // `_nextKeyView`.
  gSendKeyMessage = SendKeyMessage;
}
