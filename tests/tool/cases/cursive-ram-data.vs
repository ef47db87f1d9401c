// The cursive recognizer's RAM data from scripts: copied parts read back by part size and index, a
// binary installed by reference in the global frame and cleared with nil, and refused selectors.
b := MakeBinary(10000, 'raw);
for i := 0 to 9999 do StuffByte(b, i, i mod 251);
Print(SetRamQuilData(b, 0));
// Part size 4096 (bits 12-29), part index 1 (bits 4-11): bytes 4096 to 8191.
p := GetRamQuilData(16777232);
Print([Length(p), ExtractByte(p, 0), ExtractByte(p, 4095), ClassOf(p)]);
// Part index 2: the last 1808 bytes; part index 3 lies beyond the data.
p := GetRamQuilData(16777232 + 16);
Print([Length(p), ExtractByte(p, 0), ExtractByte(p, 1807)]);
Print(GetRamQuilData(16777232 + 32));
// Part size 0 is the whole handle; parts appended with an index above 0 grow it.
Print(SetRamQuilData(MakeBinary(100, 'raw), 16));
Print(Length(GetRamQuilData(0)));
// By reference: the global frame holds the binary until nil clears the slot.
Print(SetRamQuilData(b, 3));
Print(GlobalVarExists('|RamQuillmarkData:QUIL|));
Print(GetRamQuilData(3) = b);
Print(GetRamQuilData(0));
Print(SetRamQuilData(nil, 3));
Print(GetRamQuilData(3));
Print(GlobalVarExists('|RamQuillmarkData:QUIL|));
// Triads and rules copied, then removed with nil.
Print(SetRamQuilData(MakeBinary(16004, 'raw), 2));
Print(Length(GetRamQuilData(2)));
Print(SetRamQuilData(nil, 2));
Print(GetRamQuilData(2));
// Refused: a nil selector, an unknown kind, appending without a copied handle, copying a non-binary.
Print(SetRamQuilData(b, nil));
Print(SetRamQuilData(b, 6));
Print(SetRamQuilData(b, 17));
Print(SetRamQuilData({}, 1));
Print(GetRamQuilData(nil));
try SetRamQuilData(b, "x") onexception |evt.ex.fr.type| do Print(CurrentException().name);
