// A proxy entry made without an object: reading or assigning a slot through it ends with the
// unread-entry error instead of searching again for ever; assigning finds no frame behind it.
handler := {EntryAccess: func(entry) nil};
proxy := NewProxyEntry(handler, nil);
try proxy.x onexception |evt.ex.fr.store| do Print(CurrentException().error);
try proxy.x := 1 onexception |type.ref.frame| do Print(CurrentException().data.errorCode);
holder := {_proto: proxy, y: 2};
Print(holder.y);
try holder.x onexception |evt.ex.fr.store| do Print(CurrentException().error);
withObject := NewProxyEntry(handler, {x: 3});
Print(withObject.x);
