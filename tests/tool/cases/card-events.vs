// HandleCardEvent, the script side's card event function of the ROM: it keeps the last card event in
// the global lastCardEvent as [event, arguments] and answers nil. Without the ROM's objects there is
// no such function.
local r := 'untouched;
try r := HandleCardEvent('WeirdCardInserted, [0, ['flsh]])
onexception |evt.ex| do r := CurrentException().error;
Print(r);
Print(if GlobalVarExists('lastCardEvent) then lastCardEvent else 'none);
