// The ROM source tree's script functions, the same without ROM objects (compiled from the tree's text
// at start-up) and booted (the ROM's compiled ones): the global functions and the union soups' methods.
Print([GlobalFnExists('abs), GlobalFnExists('noSuchFunction), GlobalVarExists('functions)]);
Print(GetGlobalFn('abs) = functions.abs);
DefGlobalFn('Scratch, func() 1);
Print([UnDefGlobalFn('Scratch), GlobalFnExists('Scratch)]);
Print(GetUserConfig('noSuchPreference));
Print(GetDefaultStore() = GetStores()[0]);
def := {name: "Tasks", indexes: [{structure: 'slot, path: 'due, type: 'int}], ownerApp: 'tasks};
usoup := RegUnionSoup('tasks, def);
Print([GetSoupDef("Tasks").name, GetSoupIndexesFromSoupDef("Tasks")[0].path, GetSoupDef("None")]);
Print(usoup:GetSoupList());
entry := usoup:AddToDefaultStore({due: 3});
Print([entry.due, Length(usoup:GetSoupList()), usoup:HasTags()]);
Print(usoup:GetMember(GetStores()[0]):GetName());
Print(UnRegUnionSoup("Tasks", 'tasks));
Print(GetSoupDef("Tasks").name);
try CreateUSoupMember("None", GetStores()[0])
onexception |evt.ex.nosoupdef| do Print(CurrentException().data.value);
