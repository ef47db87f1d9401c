// The docking session's soup names: the soup directory of a store (the meta soup) and the soup that
// keeps a store's restored packages (the extras soup). The system soup's name comes with the packages'
// objects.
metasoupname := "Directory";
extrassoupname := "Extras";

// The duplicate test of entries restored from a desktop. The slots left out of the comparison, by soup
// name: none for any soup.
connvalidtestexclusion := {};
// The valid test of the duplicate query: a candidate is a duplicate when it equals the entry under test.
connectiondupvalidtest := func(entry) FConnEntriesEqual(entry);
// Reloads the script globals after the system soup changed. This system keeps no globals in that soup:
// it does nothing.
loadglobals := func() nil;
