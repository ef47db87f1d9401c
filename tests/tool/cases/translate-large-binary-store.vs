// Translate with a store makes its binary as a large binary on that store. The store of the
// command-line program holds no large objects (it has no ephemeral tracker), so the internal store
// refuses it with the store's error, passed on unchanged, and nothing is left on the store; without a
// store the binary is an ordinary one.
store := GetStores()[0];
before := store:UsedSize();
f := {name: "large", data: SetClass(Clone("0123456789"), 'binary)};
try Translate(f, 'flattener, store, nil)
  onexception |evt.ex.fr.store| do Print(CurrentException());
Print(store:UsedSize() = before);
b := Translate(f, 'flattener, nil, nil);
Print(IsLargeBinary(b));
Print(Translate(b, 'unflattener, store, nil).name);
