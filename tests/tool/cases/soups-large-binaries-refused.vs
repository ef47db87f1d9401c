// Large binaries need a store that can hold large objects, and companders made by name: the store
// of the command-line program has no ephemeral tracker, so NewVBO and NewCompressedVBO are refused
// and nothing is made. The large-binary functions answer for ordinary binaries.
store := GetStores()[0];
before := store:UsedSize();
try store:NewVBO('binary, 100) onexception |evt.ex.fr.store| do Print(CurrentException().error);
try store:NewCompressedVBO('binary, 100, "TLZStoreCompander", nil)
  onexception |evt.ex.fr.store| do Print(CurrentException().error);
Print(store:UsedSize() = before);
plain := SetClass(Clone("abc"), 'binary);
Print(IsLargeBinary(plain));
Print(GetBinaryStoredSize(plain));
Print(GetBinaryCompander(plain));
Print(GetBinaryStore(plain));
