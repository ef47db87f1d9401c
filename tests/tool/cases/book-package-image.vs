// What the book package cases share: a package image of one streamed 'book' part, built from a part
// frame, as a package file that the package manager reads.
// The image: the header (52 bytes), one part entry (32), then the variable data (the package's
// name in UTF-16 with its terminator, the compressor's name "streamed" with a zero byte, padded to 4),
// then the part's bytes (the part frame streamed), padded to 4. Words are big-endian.
putWord := func(b, at, v) begin
  StuffByte(b, at, (v div 16777216) mod 256);
  StuffByte(b, at + 1, (v div 65536) mod 256);
  StuffByte(b, at + 2, (v div 256) mod 256);
  StuffByte(b, at + 3, v mod 256);
end;
putText := func(b, at, s) for k := 0 to StrLen(s) - 1 do StuffByte(b, at + k, Ord(s[k]));
bookPackage := func(name, part) begin
  local data := Translate(part, 'flattener, nil, nil);
  local nameBytes := (StrLen(name) + 1) * 2;
  local compressor := "streamed";
  local directory := 84 + nameBytes + StrLen(compressor) + 1;
  while directory mod 4 <> 0 do directory := directory + 1;
  local size := directory + Length(data);
  while size mod 4 <> 0 do size := size + 1;
  local b := MakeBinary(size, 'package);
  for k := 0 to size - 1 do StuffByte(b, k, 0);
  call putText with (b, 0, "package1");
  call putWord with (b, 8, 0x4301);          // id
  call putWord with (b, 16, 1);              // version
  StuffByte(b, 27, nameBytes);               // name at 0 of the variable data, its length
  call putWord with (b, 28, size);
  call putWord with (b, 44, directory);
  call putWord with (b, 48, 1);              // one part
  call putWord with (b, 56, Length(data));   // the part at 0 of the part data, its size
  call putText with (b, 64, "book");
  StuffByte(b, 75, 0x80 + 0x40 + 1);         // a frames part, compressed (streamed), notified
  StuffByte(b, 81, nameBytes);               // the compressor's name after the package's name
  StuffByte(b, 83, StrLen(compressor));
  for k := 0 to StrLen(name) - 1 do StuffByte(b, 85 + 2 * k, Ord(name[k]));
  call putText with (b, 84 + nameBytes, compressor);
  for k := 0 to Length(data) - 1 do StuffByte(b, directory + k, ExtractByte(data, k));
  b
end;
