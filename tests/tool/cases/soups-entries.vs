// Entries for scripts: validity, and proxy entries whose operations go to their handler.
handler := {EntrySoup: func(entry) 'handlersSoup,
            EntryStore: func(entry) 'handlersStore,
            EntryValid: func(entry) true};
proxy := NewProxyEntry(handler, {answer: 42});
Print(IsSoupEntry(proxy));
Print(IsProxyEntry(proxy));
Print(IsProxyEntry({}));
Print(EntrySoup(proxy));
Print(EntryStore(proxy));
Print(proxy.answer);
Print(EntryValid(proxy));
Print(IsValid(proxy));
Print(IsValid(5));
Print(IsValid({a: 1}));
Print(EntryValid({a: 1}));
try EntrySoup({a: 1}) onexception |evt.ex.fr.store| do Print(CurrentException().error);
handler.EntryUniqueID := func(entry) "not a number";
try EntryUniqueID(proxy) onexception |evt.ex.fr.type| do Print(CurrentException().data.errorCode);
handler.EntryUniqueID := func(entry) 12;
Print(EntryUniqueID(proxy));
