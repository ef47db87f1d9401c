// The class hierarchy and the task templates. Classes are mapped from symbols through the global
// variables, then the slots of `assistframes`. Nothing here keeps a bare reference across an
// allocation: the walks up a chain allocate nothing but the arrays they answer, held in RefVars.
#include "system/assistant/TaskTemplates.h"

#include <vector>

#include "interpreter/ArrayNatives.h"
#include "interpreter/ScriptCalls.h"
#include "objects/ArraySlots.h"
#include "objects/Cloning.h"
#include "objects/ObjectSystem.h"
#include "objects/Objects.h"
#include "objects/ROMMagicPointerIndices.h"
#include "system/assistant/AssistantLexicon.h"
#include "system/assistant/AssistantUtilities.h"

// Turns words already matched to classes into a filled task template, by comparing classes along
// their parent chains. GetClasses reduces each matched hit to one class, and CandidateTemplates
// gives the templates whose signatures those classes can be tested against with ISATest.
// FillPreconditions then writes the hits into a chosen template, and DriveTaskSlip sends it its
// message, so filling has to come before driving. The two class globals must be set by
// InitUMTaskTemplates before FavorAction, FavorObject or GetClasses can tell actions from objects;
// until then they are NIL. Templates registered at run time live in a script global and are joined
// with the built-in list on each request.
Ref gActionClass = NILREF;
Ref gObjectClass = NILREF;

namespace {

// Answers NIL for a value that is not a frame, so lookups can be chained without a test at each
// step. A missing slot and a slot holding NIL look the same here; HasSlotNamed tells them apart.
Ref SlotNamed(const RefVar& frame, const char* name) {
  if (!IsFrame(frame)) return NILREF;
  RefVar tag(Intern(name));
  return GetFrameSlotRef(frame, tag);
}

bool HasSlotNamed(const RefVar& frame, const char* name) {
  if (!IsFrame(frame)) return false;
  RefVar tag(Intern(name));
  return FrameHasSlotRef(frame, tag) != 0;
}

// A symbol mapped to its class frame; anything else as it is.
Ref MapClass(const RefVar& x) {
  if (IsSymbol(x.Get())) return MapSymToFrame(x);
  return x;
}

// The mapped parent of a class frame, or NIL.
Ref ParentClass(const RefVar& cls) {
  RefVar parent(SlotNamed(cls, "isa"));
  return MapClass(parent);
}

bool AlreadyMet(const RefVar& met, Ref cls) {
  return NOTNIL(member_p(met, RefVar(cls)));
}

Ref DynaTemplates() {
  RefVar name(Intern("dynatemplates"));
  // The global frame is read only after Intern, which may allocate a new symbol.
  if (!IsFrame(gVarFrame)) return NILREF;
  return GetFrameSlotRef(gVarFrame, name);
}

void SetDynaTemplates(const RefVar& value) {
  RefVar vars(gVarFrame);
  RefVar name(Intern("dynatemplates"));
  SetFrameSlot(vars, name, value);
}

// The first element of the list whose common ancestors with the root begin with the root.
Ref FavorKind(Ref root, const RefVar& list) {
  RefVar rootClass(root);
  if (!IsArray(list) || ISNIL(rootClass.Get())) return NILREF;
  long n = Length(list);
  for (long i = 0; i < n; ++i) {
    RefVar element(GetArraySlotRef(list, i));
    RefVar ancestors(CommonAncestors(rootClass, element));
    // The common ancestors run nearest first, so the root leads them only when the element is the
    // root or lies below it. An element above the root would lead the list itself and is passed
    // over. The element is answered as it stood in the list, possibly still a symbol.
    if (IsArray(ancestors) && Length(ancestors) > 0 &&
        SameAssistantObject(GetArraySlotRef(ancestors, 0), rootClass.Get()))
      return element;
  }
  return NILREF;
}

}  // namespace

Ref AssistFrames() {
  return AssistantROMObject(kROMIndex_assistframes);
}

Ref InitUMTaskTemplates(const RefVar&, const RefVar&) {
  // Each root is removed before it is added, so running this again does not leave a variable
  // registered twice. Both are roots before they are filled, because the second lookup may
  // allocate while the first global already holds a reference.
  RemoveGCRoot(gActionClass);
  RemoveGCRoot(gObjectClass);
  AddGCRoot(gActionClass);
  AddGCRoot(gObjectClass);
  RefVar frames(AssistFrames());
  gActionClass = SlotNamed(frames, "action");
  gObjectClass = SlotNamed(frames, "user_obj");
  return TRUEREF;
}

Ref MapSymToFrame(const RefVar& symbol) {
  if (!IsSymbol(symbol.Get())) return NILREF;
  if (IsFrame(gVarFrame)) {
    Ref global = GetFrameSlotRef(gVarFrame, symbol);
    // A global that exists but holds NIL does not hide the class of the same name in
    // `assistframes`; any other global value does, even one that is not a frame.
    if (NOTNIL(global)) return global;
  }
  RefVar frames(AssistFrames());
  if (!IsFrame(frames)) return NILREF;
  return GetFrameSlotRef(frames, symbol);
}

// The test has a direction: it asks whether a is b or lies below it. Symbols are mapped first, and
// a symbol that names nothing makes the answer NIL, even when both arguments are that same symbol.
Ref ISATest(const RefVar& a, const RefVar& b) {
  RefVar x(MapClass(a));
  RefVar y(MapClass(b));
  if (ISNIL(x.Get()) || ISNIL(y.Get())) return NILREF;
  if (SameAssistantObject(x.Get(), y.Get())) return TRUEREF;
  if (!IsFrame(x)) return NILREF;
  // Two separate frames with the same parent and the same Lexicon count as one class, so a copy of
  // a class still matches its original.
  if (IsFrame(y) && SameAssistantObject(SlotNamed(x, "isa"), SlotNamed(y, "isa")) &&
      SameAssistantObject(SlotNamed(x, "Lexicon"), SlotNamed(y, "Lexicon")))
    return TRUEREF;
  RefVar met(MakeArray(0));
  AddArraySlot(met, x);
  for (RefVar c(ParentClass(x)); NOTNIL(c.Get()); c = ParentClass(c)) {
    // The target is compared before the loop check. For a chain A, B, A and an unrelated target, B
    // is added to the met list, then A is found there and the answer is NIL.
    if (SameAssistantObject(c.Get(), y.Get())) return TRUEREF;
    if (!IsFrame(c) || AlreadyMet(met, c.Get())) return NILREF;
    AddArraySlot(met, c);
  }
  return NILREF;
}

// The path starts with the class itself and goes on to its parent and upwards. CommonAncestors,
// CompositeClass and FavorKind depend on this nearest-first order.
Ref PathToRoot(const RefVar& x) {
  RefVar cls(MapClass(x));
  if (!IsFrame(cls)) return NILREF;
  RefVar path(MakeArray(0));
  AddArraySlot(path, cls);
  for (RefVar c(ParentClass(cls)); IsFrame(c) && !AlreadyMet(path, c.Get()); c = ParentClass(c))
    AddArraySlot(path, c);
  return path;
}

// The result keeps the order of the shorter array, or of a when the lengths are equal. Arrays with
// nothing in common give an empty array, while an empty or non-array argument gives NIL, so
// callers must handle both.
Ref CheezyIntersect(const RefVar& a, const RefVar& b) {
  if (!IsArray(a) || !IsArray(b) || Length(a) == 0 || Length(b) == 0) return NILREF;
  RefVar shorter(Length(a) <= Length(b) ? a.Get() : b.Get());
  RefVar longer(Length(a) <= Length(b) ? b.Get() : a.Get());
  RefVar result(MakeArray(0));
  long ns = Length(shorter);
  long nl = Length(longer);
  for (long i = 0; i < ns; ++i) {
    RefVar element(GetArraySlotRef(shorter, i));
    for (long j = 0; j < nl; ++j)
      if (SameAssistantObject(element.Get(), GetArraySlotRef(longer, j))) AddArraySlot(result, element);
  }
  return result;
}

// For the paths [call, act, top] and [mail, act, top] the answer is [act, top], with the nearest
// shared class first. When one class is an ancestor of the other, it comes first itself. No shared
// class gives NIL, never an empty array.
Ref CommonAncestors(const RefVar& a, const RefVar& b) {
  RefVar pathA(PathToRoot(a));
  RefVar pathB(PathToRoot(b));
  RefVar common(CheezyIntersect(pathA, pathB));
  if (!IsArray(common) || Length(common) == 0) return NILREF;
  return common;
}

Ref CompositeClass(const RefVar& list) {
  if (!IsArray(list) || Length(list) == 0) return NILREF;
  long n = Length(list);
  // A single element is returned unmapped, so it may still be a symbol, whereas two or more
  // elements give a mapped class frame or NIL.
  if (n == 1) return GetArraySlotRef(list, 0);
  RefVar first(GetArraySlotRef(list, 0));
  RefVar second(GetArraySlotRef(list, 1));
  RefVar ancestors(CommonAncestors(first, second));
  // Only the nearest shared class is carried forward and compared with the next element. The loop
  // ends as soon as nothing is shared, since no later element could restore a common class.
  for (long i = 2; i < n && NOTNIL(ancestors.Get()); ++i) {
    RefVar nearest(GetArraySlotRef(ancestors, 0));
    RefVar element(GetArraySlotRef(list, i));
    ancestors = CommonAncestors(nearest, element);
  }
  if (ISNIL(ancestors.Get())) return NILREF;
  return GetArraySlotRef(ancestors, 0);
}

Ref CheezySubsumption(const RefVar& classes, const RefVar& signature) {
  if (!IsArray(classes) || !IsArray(signature) || Length(classes) == 0 || Length(signature) == 0)
    return NILREF;
  // Matched classes are taken out of this copy, so the caller's array stays whole and each array
  // position goes to the first signature element it fits.
  RefVar remaining(Clone(classes));
  RefVar result(MakeArray(0));
  long n = Length(signature);
  for (long i = 0; i < n; ++i) {
    RefVar element(GetArraySlotRef(signature, i));
    RefVar group(MakeArray(0));
    for (long j = 0; j < Length(remaining);) {
      RefVar cls(GetArraySlotRef(remaining, j));
      if (NOTNIL(ISATest(cls, element))) {
        AddArraySlot(group, cls);
        // The removal moves the next class down to index j, so j advances only when nothing was
        // removed.
        ArrayRemoveCount(remaining, j, 1);
      } else {
        ++j;
      }
    }
    // Elements that nothing fits leave no empty group, so a group's index is not its signature
    // index: if only the third element is matched, its group stands at index 0.
    if (Length(group) > 0) AddArraySlot(result, group);
  }
  return result;
}

Ref FavorAction(const RefVar& list) {
  return FavorKind(gActionClass, list);
}

Ref FavorObject(const RefVar& list) {
  return FavorKind(gObjectClass, list);
}

// Gives exactly one class per hit, in the same order, with NIL where none could be settled.
// FillPreconditions needs this pairing, since it uses a class's index to find its hit.
Ref GetClasses(const RefVar& hits) {
  RefVar result(MakeArray(0));
  if (!IsArray(hits)) return result;
  // The last action; NIL until a hit names one (a hit whose favoured action is NIL leaves it NIL).
  RefVar lastAction(NILREF);
  RefVar actionClass(gActionClass);
  long n = Length(hits);
  for (long i = 0; i < n; ++i) {
    RefVar hit(GetArraySlotRef(hits, i));
    RefVar cls(CompositeClass(hit));
    // A hit whose meanings share an ancestor takes that ancestor. Only a hit with no shared
    // ancestor is ambiguous and is settled by what came before it.
    if (NOTNIL(cls.Get())) {
      if (NOTNIL(ISATest(cls, actionClass))) lastAction = cls;
    } else if (ISNIL(lastAction.Get())) {
      cls = FavorAction(hit);
      lastAction = cls;
    } else {
      RefVar action(MapClass(lastAction));
      // After an ordinary action an ambiguous word is read as an object; after an action with a
      // non-NIL `meta_level` it is read as another action. The remembered action is left unchanged
      // in either case.
      cls = ISNIL(SlotNamed(action, "meta_level")) ? FavorObject(hit) : FavorAction(hit);
    }
    AddArraySlot(result, cls);
  }
  return result;
}

Ref IsAction(const RefVar& x) {
  // The class is fetched from `assistframes` on each call, so this works without
  // InitUMTaskTemplates having run.
  RefVar action(SlotNamed(RefVar(AssistFrames()), "action"));
  return ISATest(x, action);
}

Ref IsPrimaryAct(const RefVar& x, const RefVar& taskTemplate) {
  RefVar primary(SlotNamed(taskTemplate, "primary_act"));
  if (ISNIL(primary.Get())) return NILREF;
  return ISATest(x, primary);
}

Ref RegTaskTemplate(const RefVar& taskTemplate) {
  // The slots only have to be present and may hold NIL, except for the signature, which must be an
  // array. Nothing is registered or added to the lexicon until these checks pass.
  for (const char* slot :
       {"value", "isa", "primary_act", "signature", "preconditions", "taskSlip", "postParse", "score"})
    if (!HasSlotNamed(taskTemplate, slot)) return NILREF;
  RefVar signature(SlotNamed(taskTemplate, "signature"));
  if (!IsArray(signature)) return NILREF;
  // The deep copy is what gets listed and answered, so later changes to the caller's frame do not
  // reach the registered template.
  RefVar registered(TotalClone(taskTemplate));
  RefVar copied(SlotNamed(registered, "signature"));
  long n = Length(copied);
  for (long i = 0; i < n; ++i) {
    RefVar element(GetArraySlotRef(copied, i));
    MakePhrasalLexEntry(element);
  }
  RefVar templates(DynaTemplates());
  if (!IsArray(templates)) templates = MakeArray(0);
  AddArraySlot(templates, registered);
  SetDynaTemplates(templates);
  return registered;
}

// The lexicon entries are removed before the list is looked at, whether or not the template is in
// it. The answer is the remaining list when something was removed, otherwise NIL.
Ref UnRegTaskTemplate(const RefVar& taskTemplate) {
  RefVar signature(SlotNamed(taskTemplate, "signature"));
  if (IsArray(signature)) {
    long n = Length(signature);
    for (long i = 0; i < n; ++i) {
      RefVar element(GetArraySlotRef(signature, i));
      RemovePhrasalLexEntry(element);
    }
  }
  RefVar templates(DynaTemplates());
  if (!IsArray(templates)) return NILREF;
  return ArrayRemove(templates, taskTemplate) ? templates.Get() : NILREF;
}

// The union is built in a copy: the run-time templates' own array never takes the built-in ones.
Ref CandidateTemplates() {
  RefVar builtIn(SlotNamed(RefVar(AssistFrames()), "task_list"));
  RefVar list(IsArray(builtIn) ? Clone(builtIn) : MakeArray(0));
  RefVar templates(DynaTemplates());
  // With no run-time templates, the copy of the built-in list is answered directly.
  if (!IsArray(templates)) return list;
  RefVar union_(Clone(templates));
  return UniqueAppendListGen(union_, list);
}

Ref TemplateCommandWord(const RefVar& taskTemplate) {
  RefVar primary(SlotNamed(taskTemplate, "primary_act"));
  RefVar action(MapClass(primary));
  if (!HasSlotNamed(action, "Lexicon")) return NILREF;
  RefVar word(SlotNamed(action, "Lexicon"));
  // Goes down at most two levels of nesting: [["call", "ring"], ["dial"]] gives "call", a plain
  // string is answered unchanged, and an empty array gives NIL.
  for (int level = 0; level < 2 && IsArray(word); ++level)
    word = Length(word) > 0 ? GetArraySlotRef(word, 0) : NILREF;
  return word;
}

Ref GenFullCommands() {
  RefVar frames(AssistFrames());
  RefVar defaultTask(SlotNamed(frames, "default_task"));
  RefVar aboutTask(SlotNamed(frames, "about_task"));
  RefVar candidates(CandidateTemplates());
  RefVar words(MakeArray(0));
  long n = Length(candidates);
  for (long i = 0; i < n; ++i) {
    RefVar candidate(GetArraySlotRef(candidates, i));
    // The default and about tasks are left out of the command words. Templates that share a word
    // contribute it once.
    if (SameAssistantObject(candidate.Get(), defaultTask.Get()) ||
        SameAssistantObject(candidate.Get(), aboutTask.Get()))
      continue;
    RefVar word(TemplateCommandWord(candidate));
    if (NOTNIL(word.Get())) UniqueAppendString(words, word);
  }
  return Length(words) > 0 ? words.Get() : NILREF;
}

Ref GetRelevantTemplates(const RefVar& cls) {
  RefVar defaultTask(SlotNamed(RefVar(AssistFrames()), "default_task"));
  RefVar candidates(CandidateTemplates());
  RefVar words(MakeArray(0));
  long n = Length(candidates);
  for (long i = 0; i < n; ++i) {
    RefVar candidate(GetArraySlotRef(candidates, i));
    if (SameAssistantObject(candidate.Get(), defaultTask.Get())) continue;
    RefVar signature(SlotNamed(candidate, "signature"));
    if (!IsArray(signature)) continue;
    bool fits = false;
    for (long j = 0; j < Length(signature) && !fits; ++j) {
      RefVar element(GetArraySlotRef(signature, j));
      // One signature element at or above the class is enough for the template to count as
      // relevant.
      fits = NOTNIL(ISATest(cls, element));
    }
    if (!fits) continue;
    RefVar word(TemplateCommandWord(candidate));
    if (NOTNIL(word.Get())) UniqueAppendString(words, word);
  }
  return Length(words) > 0 ? words.Get() : NILREF;
}

// Writes into the template it is given, so the caller must pass a copy and not a listed template.
// With signature [act, person], preconditions [what, who], input [call, friend] and raw [h0, h1],
// where call is an act and friend a person, it sets `what` to [h0] and `who` to [h1].
Ref FillPreconditions(const RefVar& taskTemplate) {
  RefVar classes(SlotNamed(taskTemplate, "input"));
  RefVar hits(SlotNamed(taskTemplate, "raw"));
  RefVar signature(SlotNamed(taskTemplate, "signature"));
  RefVar preconditions(SlotNamed(taskTemplate, "preconditions"));
  long n = IsArray(classes) ? Length(classes) : 0;
  long signatureLength = IsArray(signature) ? Length(signature) : 0;
  if (signatureLength == 0 || n == 0) return TRUEREF;
  long remaining = n;
  for (long i = 0; i < signatureLength && remaining > 0; ++i) {
    RefVar element(GetArraySlotRef(signature, i));
    RefVar collected(MakeArray(0));
    for (long j = 0; j < n; ++j) {
      RefVar cls(GetArraySlotRef(classes, j));
      // A class stays available after a match, unlike in CheezySubsumption, so one hit can be
      // collected for several signature elements.
      if (ISNIL(ISATest(cls, element))) continue;
      RefVar hit(IsArray(hits) && j < Length(hits) ? GetArraySlotRef(hits, j) : NILREF);
      AddArraySlot(collected, hit);
      --remaining;
    }
    // A signature element without a match leaves its precondition slot untouched, so a value
    // already in the template survives.
    if (Length(collected) == 0) continue;
    RefVar slot(IsArray(preconditions) && i < Length(preconditions) ? GetArraySlotRef(preconditions, i)
                                                                    : NILREF);
    if (IsSymbol(slot.Get())) SetFrameSlot(taskTemplate, slot, collected);
  }
  return TRUEREF;
}

Ref DriveTaskSlip(const RefVar& taskTemplate) {
  RefVar message(Intern("postParse"));
  RefVar arguments(MakeArray(0));
  // The message's result is dropped, so the TRUE answer says only that the message was sent, not
  // that the task succeeded.
  DoMessage(taskTemplate, message, arguments);
  return TRUEREF;
}

// These script entry points ignore their receiver, so their answers depend only on the arguments
// and the shared class and template state.
Ref FMapSymToFrame(const RefVar&, const RefVar& symbol) {
  return MapSymToFrame(symbol);
}
Ref FGenFullCommands(const RefVar&) {
  return GenFullCommands();
}
Ref FCommonAncestors(const RefVar&, const RefVar& a, const RefVar& b) {
  return CommonAncestors(a, b);
}
Ref FCompositeClass(const RefVar&, const RefVar& list) {
  return CompositeClass(list);
}
Ref FFavorAction(const RefVar&, const RefVar& list) {
  return FavorAction(list);
}
Ref FFavorObject(const RefVar&, const RefVar& list) {
  return FavorObject(list);
}
// The script gets back the registered copy or NIL, not the frame it passed in.
Ref FRegTaskTemplate(const RefVar&, const RefVar& taskTemplate) {
  return RegTaskTemplate(taskTemplate);
}
Ref FUnRegTaskTemplate(const RefVar&, const RefVar& taskTemplate) {
  return UnRegTaskTemplate(taskTemplate);
}
Ref FGetRelevantTemplates(const RefVar&, const RefVar& cls) {
  return GetRelevantTemplates(cls);
}
Ref FISATest(const RefVar&, const RefVar& a, const RefVar& b) {
  return ISATest(a, b);
}
Ref FPathToRoot(const RefVar&, const RefVar& x) {
  return PathToRoot(x);
}
Ref FCheezyIntersect(const RefVar&, const RefVar& a, const RefVar& b) {
  return CheezyIntersect(a, b);
}
Ref FCheezySubsumption(const RefVar&, const RefVar& classes, const RefVar& signature) {
  return CheezySubsumption(classes, signature);
}
