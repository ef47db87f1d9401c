// An exception whose name lies under both "evt.ex.msg" and "type.ref" carries its data as an object:
// handlers see it as data, and the report prints the object, never bytes of the heap as text.
try Throw('|evt.ex.msg;type.ref.frame|, "x") onexception |evt.ex| do Print(CurrentException());
Throw('|evt.ex.msg;type.ref.frame|, {errorCode: -48001});
