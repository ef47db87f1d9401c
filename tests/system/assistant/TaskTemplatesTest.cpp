// The class hierarchy and the task templates: kind-of tests, paths, intersections and common
// ancestors as a table over a small hierarchy made in the test (clones, frames without `isa`, chains
// that loop), signatures served one class at a time, the class of each hit, and registering templates
// with their command words over the ROM's classes and templates.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/system/assistant/AssistantTestSupport.h"

namespace TaskTemplatesTest {

using namespace assistant_test_support;

// A hierarchy of global classes: animal <- dog <- puppy (whose isa is the dog frame itself), animal <-
// cat, a rock of its own, and two classes whose chain loops.
class TaskTemplates : public AssistantTest {
 protected:
  // The classes become script globals, so the base set-up has to run first. Most name their parent
  // by symbol, which is looked up only when a chain is followed.
  void SetUp() override {
    AssistantTest::SetUp();
    Define("tAnimal", NILREF, {"animal"});
    Define("tDog", Sym("tAnimal"), {"dog"});
    Define("tCat", Sym("tAnimal"), {"cat"});
    // `tDog` must exist by now, because the puppy's `isa` holds the frame itself. This way one
    // chain contains both kinds of link, a frame and then a symbol.
    RefVar dog(Global("tDog"));
    Define("tPuppy", dog.Get(), {"puppy"});
    Define("tRock", NILREF, {"rock"});
    // `tLoopB` is not defined yet; naming it by symbol is what allows the two classes to point at
    // each other.
    Define("tLoopA", Sym("tLoopB"), {"loop a"});
    Define("tLoopB", Sym("tLoopA"), {"loop b"});
  }
  static void Define(const char* name, Ref isa, const std::vector<std::string>& words) {
    // The parent is held in a RefVar before anything is allocated, since a bare Ref is not
    // protected during a collection.
    RefVar parent(isa);
    RefVar lexicon(Strings(words));
    RefVar frame(AllocateFrame());
    SetSlot(frame, "isa", parent);
    SetSlot(frame, "Lexicon", lexicon);
    SetGlobal(name, frame);
  }
  static Ref Global(const char* name) {
    RefVar vars(gVarFrame);
    return Slot(vars, name);
  }
  // Builds a template whose `value` text and `primary_act` symbol come from the same name. The
  // signature and the preconditions get the same symbols in two separate arrays, so a change to
  // one does not show in the other. Without `withScore` the `score` slot is absent, not NIL, which
  // makes the template incomplete for registering.
  static Ref Template(const char* primary, const std::vector<const char*>& signature, bool withScore = true) {
    RefVar t(AllocateFrame());
    RefVar none(NILREF);
    RefVar text(Str(primary));
    SetSlot(t, "value", text);
    RefVar isa(Sym("task_template"));
    SetSlot(t, "isa", isa);
    RefVar act(Sym(primary));
    SetSlot(t, "primary_act", act);
    RefVar sig(MakeArray(0));
    RefVar pre(MakeArray(0));
    for (const char* s : signature) {
      RefVar element(Sym(s));
      AddArraySlot(sig, element);
      AddArraySlot(pre, element);
    }
    SetSlot(t, "signature", sig);
    SetSlot(t, "preconditions", pre);
    SetSlot(t, "taskSlip", none);
    SetSlot(t, "postParse", none);
    if (withScore) SetSlot(t, "score", RefVar(MAKEINT(0)));
    return t.Get();
  }
};

TEST_F(TaskTemplates, KindOfTable) {
  RefVar dog(Global("tDog"));
  // The clone is a different object from its class, so the two cases that use it pass only if
  // classes are compared by more than identity.
  RefVar dogClone(Clone(dog));
  // Neither frame has anything to tell it from the other, and the test counts them as the same
  // class.
  RefVar bareA(AllocateFrame());
  RefVar bareB(AllocateFrame());
  struct Case {
    const char* what;
    Ref a;
    Ref b;
    bool expected;
  };
  // Each value is held by the globals or the RefVars above; the table allocates nothing.
  const Case cases[] = {
      {"a class and itself", Global("tDog"), Global("tDog"), true},
      {"a symbol and its frame", Sym("tDog"), Global("tDog"), true},
      {"a frame and its symbol", Global("tPuppy"), Sym("tPuppy"), true},
      {"up a frame-valued isa", Global("tPuppy"), Global("tAnimal"), true},
      {"up symbols", Sym("tPuppy"), Sym("tAnimal"), true},
      {"a parent is no kind of its child", Global("tAnimal"), Global("tDog"), false},
      {"siblings", Global("tDog"), Global("tCat"), false},
      {"a clone of a class", dogClone.Get(), Global("tDog"), true},
      {"a class of its clone", Global("tDog"), dogClone.Get(), true},
      {"two frames without isa and Lexicon", bareA.Get(), bareB.Get(), true},
      {"unrelated roots", Global("tRock"), Global("tAnimal"), false},
      {"NIL", NILREF, Global("tDog"), false},
      {"of NIL", Global("tDog"), NILREF, false},
      {"an unknown symbol", Sym("tNoSuchClass"), Global("tDog"), false},
      {"a loop ends without an answer", Global("tLoopA"), Global("tRock"), false},
      {"a loop still finds its member", Global("tLoopA"), Global("tLoopB"), true},
      {"the ROM's classes through assistframes", Sym("breakfast_act"), Sym("meet_act"), true},
      {"an object is no action", Sym("person"), Sym("action"), false},
  };
  for (const Case& c : cases) {
    RefVar a(c.a);
    RefVar b(c.b);
    // ISATest answers TRUE or NIL as objects and not a C++ bool, hence the conversion of
    // `expected`.
    EXPECT_EQ(ISATest(a, b), c.expected ? TRUEREF : NILREF) << c.what;
  }
}

TEST_F(TaskTemplates, PathsIntersectionsAndCommonAncestors) {
  RefVar puppy(Global("tPuppy"));
  RefVar dog(Global("tDog"));
  RefVar cat(Global("tCat"));
  RefVar animal(Global("tAnimal"));
  RefVar rock(Global("tRock"));
  // The path starts with the class itself and ends at the root, with frame and symbol links both
  // followed: puppy, dog, animal.
  RefVar path(PathToRoot(puppy));
  ASSERT_TRUE(IsArray(path));
  ASSERT_EQ(Length(path), 3);
  EXPECT_EQ(GetArraySlotRef(path, 0), puppy.Get());
  EXPECT_EQ(GetArraySlotRef(path, 1), dog.Get());
  EXPECT_EQ(GetArraySlotRef(path, 2), animal.Get());
  // The walk stops on meeting a class it already has: loop a, loop b, then loop a again, which
  // leaves two entries.
  RefVar loop(PathToRoot(RefVar(Sym("tLoopA"))));
  EXPECT_EQ(Length(loop), 2);
  EXPECT_EQ(PathToRoot(RefVar(NILREF)), NILREF);
  EXPECT_EQ(PathToRoot(RefVar(Sym("tNoSuchClass"))), NILREF);

  RefVar abc(Refs({puppy.Get(), dog.Get(), animal.Get()}));
  RefVar ca(Refs({animal.Get(), puppy.Get()}));
  // The order is that of the second array: `ca` lists the animal before the puppy, and so does the
  // result, although `abc` has them the other way round.
  RefVar both(CheezyIntersect(abc, ca));
  ASSERT_EQ(Length(both), 2);
  EXPECT_EQ(GetArraySlotRef(both, 0), animal.Get());
  EXPECT_EQ(GetArraySlotRef(both, 1), puppy.Get());
  EXPECT_EQ(CheezyIntersect(abc, RefVar(MakeArray(0))), NILREF);
  EXPECT_EQ(CheezyIntersect(RefVar(NILREF), abc), NILREF);
  // Two arrays with nothing in common give an empty array, while a NIL or empty argument gives
  // NIL. Callers have to expect both.
  RefVar none(CheezyIntersect(abc, RefVar(Refs({rock.Get()}))));
  ASSERT_TRUE(IsArray(none));
  EXPECT_EQ(Length(none), 0);

  // A class counts among its own ancestors, so for a class and its parent the first common one is
  // the parent itself.
  RefVar withParent(CommonAncestors(dog, animal));
  ASSERT_TRUE(IsArray(withParent));
  EXPECT_EQ(GetArraySlotRef(withParent, 0), animal.Get());
  // The nearest ancestor comes first: the paths puppy, dog, animal and cat, animal first meet at
  // animal.
  RefVar siblings(CommonAncestors(puppy, cat));
  ASSERT_TRUE(IsArray(siblings));
  EXPECT_EQ(GetArraySlotRef(siblings, 0), animal.Get());
  EXPECT_EQ(CommonAncestors(dog, rock), NILREF);

  EXPECT_EQ(CompositeClass(RefVar(Refs({dog.Get()}))), dog.Get());
  // Puppy and cat meet at animal, and the dog is a kind of animal too, so the answer stays there.
  EXPECT_EQ(CompositeClass(RefVar(Refs({puppy.Get(), cat.Get(), dog.Get()}))), animal.Get());
  // The rock shares no ancestor with the dog, and the cat that follows does not bring the animal
  // back: one unrelated class makes the whole answer NIL.
  EXPECT_EQ(CompositeClass(RefVar(Refs({dog.Get(), rock.Get(), cat.Get()}))), NILREF);
  EXPECT_EQ(CompositeClass(RefVar(MakeArray(0))), NILREF);
}

TEST_F(TaskTemplates, SubsumptionServesEachSignatureElementFromTheClassesLeft) {
  RefVar person(AssistFrame("person"));
  RefVar anna(Clone(person));
  RefVar bob(Clone(person));
  RefVar signature(Refs({Sym("person"), Sym("person")}));
  // The first `person` takes both people and leaves nothing for the second. An element that finds
  // no class adds no group, so there is one group of two and not two groups of one.
  RefVar groups(CheezySubsumption(RefVar(Refs({anna.Get(), bob.Get()})), signature));
  ASSERT_TRUE(IsArray(groups));
  ASSERT_EQ(Length(groups), 1);
  RefVar first(GetArraySlotRef(groups, 0));
  ASSERT_EQ(Length(first), 2);
  EXPECT_EQ(GetArraySlotRef(first, 0), anna.Get());
  EXPECT_EQ(GetArraySlotRef(first, 1), bob.Get());

  RefVar mixed(Refs({Global("tDog"), AssistFrame("place"), Global("tRock"), AssistFrame("company")}));
  // Groups follow the signature and not the classes: `who_obj` takes the company and `tAnimal` the
  // dog, though the dog comes first in `mixed`. `when_obj` finds nothing, so the index of a group
  // need not be the index of its signature element.
  RefVar served(CheezySubsumption(mixed, RefVar(Refs({Sym("who_obj"), Sym("tAnimal"), Sym("when_obj")}))));
  ASSERT_EQ(Length(served), 2);
  EXPECT_EQ(GetArraySlotRef(GetArraySlotRef(served, 0), 0), AssistFrame("company"));
  EXPECT_EQ(GetArraySlotRef(GetArraySlotRef(served, 1), 0), Global("tDog"));
  // Classes are used up in a working copy; the caller's array keeps all four.
  EXPECT_EQ(Length(mixed), 4);
  EXPECT_EQ(CheezySubsumption(RefVar(NILREF), signature), NILREF);
  EXPECT_EQ(CheezySubsumption(mixed, RefVar(MakeArray(0))), NILREF);
}

TEST_F(TaskTemplates, EachHitGetsItsCompositeClassOrAFavouredOne) {
  RefVar call(AssistFrame("call_act"));
  RefVar remind(AssistFrame("remind_act"));
  RefVar fax(AssistFrame("fax_act"));
  RefVar person(AssistFrame("person"));
  RefVar company(AssistFrame("company"));
  // The position in the hit does not matter: the action is found behind the person, and in the
  // next check the person behind the action.
  EXPECT_EQ(FavorAction(RefVar(Refs({person.Get(), fax.Get()}))), fax.Get());
  EXPECT_EQ(FavorObject(RefVar(Refs({fax.Get(), person.Get()}))), person.Get());
  EXPECT_EQ(FavorObject(RefVar(Refs({fax.Get()}))), NILREF);
  EXPECT_EQ(IsAction(call), TRUEREF);
  EXPECT_EQ(IsAction(person), NILREF);

  // An action, then a hit of classes without a common one: after an action without meta_level its
  // first user object, after one with meta_level its first action.
  RefVar mixedHit(Refs({fax.Get(), person.Get()}));
  RefVar afterCall(
      GetClasses(RefVar(Refs({Refs({call.Get()}), Refs({person.Get(), company.Get()}), mixedHit.Get()}))));
  // There is one class for each hit, in the order of the hits.
  ASSERT_EQ(Length(afterCall), 3);
  EXPECT_EQ(GetArraySlotRef(afterCall, 0), call.Get());
  EXPECT_EQ(GetArraySlotRef(afterCall, 1), AssistFrame("person"));
  EXPECT_EQ(GetArraySlotRef(afterCall, 2), person.Get());
  RefVar afterRemind(GetClasses(RefVar(Refs({Refs({remind.Get()}), mixedHit.Get()}))));
  EXPECT_EQ(GetArraySlotRef(afterRemind, 1), fax.Get());
  // No action yet: the hit's first action becomes the last action, even when there is none.
  RefVar first(GetClasses(RefVar(Refs({mixedHit.Get(), Refs({Global("tRock"), company.Get()})}))));
  EXPECT_EQ(GetArraySlotRef(first, 0), fax.Get());
  // The fax action of the hit before has no `meta_level`, so a user object is wanted here; the
  // rock is not one and is passed over for the company.
  EXPECT_EQ(GetArraySlotRef(first, 1), company.Get());
  // A hit with no action leaves none: the next hit without a common class still favours an action.
  RefVar nothing(GetClasses(RefVar(Refs({Refs({Global("tRock"), company.Get()}), mixedHit}))));
  // The NIL keeps its place in the result, so classes and hits still match by index.
  EXPECT_EQ(GetArraySlotRef(nothing, 0), NILREF);
  EXPECT_EQ(GetArraySlotRef(nothing, 1), fax.Get());
}

TEST_F(TaskTemplates, RegisteringAddsTheCopyAndItsWordsAndUnregisteringTakesThemAway) {
  // A template without its `score` is refused before anything is stored: no list of templates is
  // made and the word "dog" stays unknown.
  RefVar incomplete(Template("lunch_act", {"tDog"}, false));
  EXPECT_EQ(RegTaskTemplate(incomplete), NILREF);
  EXPECT_EQ(Global("dynatemplates"), NILREF);
  EXPECT_EQ(DynaTrieLookup("dog"), NILREF);

  RefVar original(Template("lunch_act", {"tDog", "person"}));
  RefVar registered(RegTaskTemplate(original));
  ASSERT_TRUE(IsFrame(registered));
  // The registered template is a copy down to its signature array, so the caller's own frame is
  // not the one in the list. The returned copy is what has to be kept for unregistering.
  EXPECT_NE(registered.Get(), original.Get());
  EXPECT_NE(Slot(registered, "signature"), Slot(original, "signature"));
  RefVar templates(Global("dynatemplates"));
  ASSERT_TRUE(IsArray(templates));
  ASSERT_EQ(Length(templates), 1);
  EXPECT_EQ(GetArraySlotRef(templates, 0), registered.Get());
  RefVar dogItems(DynaTrieLookup("dog"));
  ASSERT_TRUE(IsArray(dogItems));
  // A word leads to the class frame it came from, here the one whose lexicon holds "dog".
  EXPECT_EQ(GetArraySlotRef(dogItems, 0), Global("tDog"));
  EXPECT_TRUE(IsArray(DynaTrieLookup("someone")));

  // The command words: the run-time template's first, the ROM's without about and default.
  EXPECT_EQ(Texts(GenFullCommands()),
            (std::vector<std::string>{"lunch", "call", "fax", "meet", "meal", "remind", "find", "print"}));
  // Joining the run-time commands with the ROM's must not lengthen the global list, which still
  // holds one template.
  EXPECT_EQ(Length(Global("dynatemplates")), 1);
  EXPECT_EQ(Texts(GetRelevantTemplates(RefVar(Sym("company")))),
            (std::vector<std::string>{"lunch", "call", "fax", "meet", "meal"}));
  // A template is relevant when its signature has a class that the given one descends from: the
  // puppy reaches the lunch template through `tDog`.
  EXPECT_EQ(Texts(GetRelevantTemplates(RefVar(Sym("tPuppy")))), (std::vector<std::string>{"lunch"}));
  EXPECT_EQ(GetRelevantTemplates(RefVar(Sym("tRock"))), NILREF);

  // The original is not in the list, so the answer is NIL and the one template stays. Its words
  // are taken out all the same: after this call "dog" is no longer found.
  EXPECT_EQ(UnRegTaskTemplate(original), NILREF);
  EXPECT_EQ(DynaTrieLookup("dog"), NILREF);
  EXPECT_EQ(Length(Global("dynatemplates")), 1);
  // This adds a second copy and makes two templates; removing that copy brings the count back to
  // one, with the first copy still in place.
  RefVar again(RegTaskTemplate(original));
  RefVar removed(UnRegTaskTemplate(again));
  // On success the answer is the global list itself, not the template that was removed.
  EXPECT_EQ(removed.Get(), Global("dynatemplates"));
  EXPECT_EQ(Length(Global("dynatemplates")), 1);
  removed = UnRegTaskTemplate(registered);
  EXPECT_EQ(removed.Get(), Global("dynatemplates"));
  // After the last template goes, the global stays an empty array and does not return to NIL.
  EXPECT_EQ(Length(Global("dynatemplates")), 0);
  EXPECT_EQ(Texts(GenFullCommands()),
            (std::vector<std::string>{"call", "fax", "meet", "meal", "remind", "find", "print"}));
}

TEST_F(TaskTemplates, PreconditionsCollectTheHitsOfEveryFittingClass) {
  RefVar t(Template("call_act", {"who_obj", "when_obj", "where_obj"}));
  // `input` and `raw` are parallel: the class at an index decides which slot the hit at that index
  // goes to. Person at 0 and company at 2 are both a `who_obj`, so that slot gets "anna" and
  // "acme"; the rock fits none and "stone" is left out.
  RefVar classes(Refs({AssistFrame("person"), AssistFrame("Date"), AssistFrame("company"), Global("tRock")}));
  RefVar hits(Strings({"anna", "monday", "acme", "stone"}));
  SetSlot(t, "input", classes);
  SetSlot(t, "raw", hits);
  EXPECT_EQ(FillPreconditions(t), TRUEREF);
  EXPECT_EQ(Texts(Slot(t, "who_obj")), (std::vector<std::string>{"anna", "acme"}));
  EXPECT_EQ(Texts(Slot(t, "when_obj")), (std::vector<std::string>{"monday"}));
  // A precondition that no class fits is NIL and not an empty array.
  EXPECT_EQ(Slot(t, "where_obj"), NILREF);
  // Nothing to fill: an empty input.
  RefVar empty(Template("call_act", {"who_obj"}));
  SetSlot(empty, "input", RefVar(MakeArray(0)));
  // TRUE does not mean that a slot was filled: an empty input gives it too.
  EXPECT_EQ(FillPreconditions(empty), TRUEREF);
  EXPECT_EQ(Slot(empty, "who_obj"), NILREF);
}

TEST_F(TaskTemplates, TheROMTemplatesAndClassesAreWhereTheParserLooks) {
  RefVar list(AssistFrame("task_list"));
  ASSERT_TRUE(IsArray(list));
  EXPECT_EQ(Length(list), 9);
  // The default template is the last of the nine.
  EXPECT_TRUE(SameAssistantObject(AssistFrame("default_task"), GetArraySlotRef(list, 8)));
  EXPECT_EQ(MapSymToFrame(RefVar(Sym("person"))), AssistFrame("person"));
  // The same lookup serves the ROM's classes and those defined as script globals. It takes symbols
  // only: the string "person" in the next check gives NIL.
  EXPECT_EQ(MapSymToFrame(RefVar(Sym("tDog"))), Global("tDog"));
  EXPECT_EQ(MapSymToFrame(RefVar(Str("person"))), NILREF);
  EXPECT_EQ(gActionClass, AssistFrame("action"));
  EXPECT_EQ(gObjectClass, AssistFrame("user_obj"));
  // Time and date are separate classes, so a time hit does not count as a date.
  EXPECT_EQ(ISATest(RefVar(AssistFrame("Time")), RefVar(AssistFrame("Date"))), NILREF);
}

}  // namespace TaskTemplatesTest
