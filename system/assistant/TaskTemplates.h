// The assistant's class hierarchy and task templates: kind-of tests, paths to the root, common
// ancestors, the matching of classes against a template's signature, the filling of a chosen
// template's preconditions, and templates registered at run time (kept in the global `dynatemplates`)
// with their command words. A class names its parent in `isa`: a frame, a symbol naming one, or NIL.
// Walks up the chain stop at a class already met, so a chain that loops ends.
#pragma once

#include "objects/Ref.h"

class RefVar;

extern Ref gActionClass;
extern Ref gObjectClass;

Ref InitUMTaskTemplates(const RefVar& a, const RefVar& b);
// `assistframes`, or NIL without the ROM's objects.
Ref AssistFrames();
Ref MapSymToFrame(const RefVar& symbol);
Ref ISATest(const RefVar& a, const RefVar& b);
Ref PathToRoot(const RefVar& x);
Ref CheezyIntersect(const RefVar& a, const RefVar& b);
Ref CommonAncestors(const RefVar& a, const RefVar& b);
Ref CompositeClass(const RefVar& list);
Ref CheezySubsumption(const RefVar& classes, const RefVar& signature);
Ref FavorAction(const RefVar& list);
Ref FavorObject(const RefVar& list);
Ref GetClasses(const RefVar& hits);
Ref IsAction(const RefVar& x);
Ref IsPrimaryAct(const RefVar& x, const RefVar& taskTemplate);
Ref RegTaskTemplate(const RefVar& taskTemplate);
Ref UnRegTaskTemplate(const RefVar& taskTemplate);
// The run-time templates followed by the built-in ones, each once, in a new array.
Ref CandidateTemplates();
Ref TemplateCommandWord(const RefVar& taskTemplate);
Ref GenFullCommands();
Ref GetRelevantTemplates(const RefVar& cls);
Ref FillPreconditions(const RefVar& taskTemplate);
Ref DriveTaskSlip(const RefVar& taskTemplate);

// Script functions: the receiver, then the arguments.
Ref FMapSymToFrame(const RefVar& receiver, const RefVar& symbol);
Ref FGenFullCommands(const RefVar& receiver);
Ref FCommonAncestors(const RefVar& receiver, const RefVar& a, const RefVar& b);
Ref FCompositeClass(const RefVar& receiver, const RefVar& list);
Ref FFavorAction(const RefVar& receiver, const RefVar& list);
Ref FFavorObject(const RefVar& receiver, const RefVar& list);
Ref FRegTaskTemplate(const RefVar& receiver, const RefVar& taskTemplate);
Ref FUnRegTaskTemplate(const RefVar& receiver, const RefVar& taskTemplate);
Ref FGetRelevantTemplates(const RefVar& receiver, const RefVar& cls);
Ref FISATest(const RefVar& receiver, const RefVar& a, const RefVar& b);
Ref FPathToRoot(const RefVar& receiver, const RefVar& x);
Ref FCheezyIntersect(const RefVar& receiver, const RefVar& a, const RefVar& b);
Ref FCheezySubsumption(const RefVar& receiver, const RefVar& classes, const RefVar& signature);
