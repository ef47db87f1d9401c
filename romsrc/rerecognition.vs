// Re-recognition: the arrow a view shows while its ink is recognized again, drawn in two passes (the
// outside ORed in, then the inside cleared, leaving an outlined arrow), pointing down and up in turn;
// and the frame that recognized text and styles are returned in. Each picture is a frame of `bounds`
// and `bits` (the 16-byte bits header, then rows of whole 32-bit words): a triangle as wide as the
// picture at its base, narrowing to a point; a down arrow has its base at the top.

recogarrowupoutside := call func(w, h, down) begin
  local masks := [128, 64, 32, 16, 8, 4, 2, 1];
  local rowBytes := ((w + 31) div 32) * 4;
  local bits := MakeBinary(16 + rowBytes * h, 'bits);
  for i := 0 to 15 do StuffByte(bits, i, 0);
  StuffByte(bits, 4, rowBytes div 256); StuffByte(bits, 5, rowBytes mod 256);
  StuffByte(bits, 12, h div 256); StuffByte(bits, 13, h mod 256);
  StuffByte(bits, 14, w div 256); StuffByte(bits, 15, w mod 256);
  for y := 0 to h - 1 do begin
    local row := if down then h - y else y + 1;
    for b := 0 to rowBytes - 1 do begin
      local byte := 0;
      for k := 0 to 7 do begin
        local d := 2 * (b * 8 + k) + 1 - w;
        if d < 0 then d := 0 - d;
        if b * 8 + k < w and d * h <= w * row then byte := byte + masks[k]
      end;
      StuffByte(bits, 16 + y * rowBytes + b, byte)
    end
  end;
  {bounds: {left: 0, top: 0, right: w, bottom: h}, bits: bits}
end with (26, 15, nil);

recogarrowdownoutside := call func(w, h, down) begin
  local masks := [128, 64, 32, 16, 8, 4, 2, 1];
  local rowBytes := ((w + 31) div 32) * 4;
  local bits := MakeBinary(16 + rowBytes * h, 'bits);
  for i := 0 to 15 do StuffByte(bits, i, 0);
  StuffByte(bits, 4, rowBytes div 256); StuffByte(bits, 5, rowBytes mod 256);
  StuffByte(bits, 12, h div 256); StuffByte(bits, 13, h mod 256);
  StuffByte(bits, 14, w div 256); StuffByte(bits, 15, w mod 256);
  for y := 0 to h - 1 do begin
    local row := if down then h - y else y + 1;
    for b := 0 to rowBytes - 1 do begin
      local byte := 0;
      for k := 0 to 7 do begin
        local d := 2 * (b * 8 + k) + 1 - w;
        if d < 0 then d := 0 - d;
        if b * 8 + k < w and d * h <= w * row then byte := byte + masks[k]
      end;
      StuffByte(bits, 16 + y * rowBytes + b, byte)
    end
  end;
  {bounds: {left: 0, top: 0, right: w, bottom: h}, bits: bits}
end with (26, 15, true);

recogarrowupinside := call func(w, h, down) begin
  local masks := [128, 64, 32, 16, 8, 4, 2, 1];
  local rowBytes := ((w + 31) div 32) * 4;
  local bits := MakeBinary(16 + rowBytes * h, 'bits);
  for i := 0 to 15 do StuffByte(bits, i, 0);
  StuffByte(bits, 4, rowBytes div 256); StuffByte(bits, 5, rowBytes mod 256);
  StuffByte(bits, 12, h div 256); StuffByte(bits, 13, h mod 256);
  StuffByte(bits, 14, w div 256); StuffByte(bits, 15, w mod 256);
  for y := 0 to h - 1 do begin
    local row := if down then h - y else y + 1;
    for b := 0 to rowBytes - 1 do begin
      local byte := 0;
      for k := 0 to 7 do begin
        local d := 2 * (b * 8 + k) + 1 - w;
        if d < 0 then d := 0 - d;
        if b * 8 + k < w and d * h <= w * row then byte := byte + masks[k]
      end;
      StuffByte(bits, 16 + y * rowBytes + b, byte)
    end
  end;
  {bounds: {left: 0, top: 0, right: w, bottom: h}, bits: bits}
end with (23, 13, nil);

recogarrowdowninside := call func(w, h, down) begin
  local masks := [128, 64, 32, 16, 8, 4, 2, 1];
  local rowBytes := ((w + 31) div 32) * 4;
  local bits := MakeBinary(16 + rowBytes * h, 'bits);
  for i := 0 to 15 do StuffByte(bits, i, 0);
  StuffByte(bits, 4, rowBytes div 256); StuffByte(bits, 5, rowBytes mod 256);
  StuffByte(bits, 12, h div 256); StuffByte(bits, 13, h mod 256);
  StuffByte(bits, 14, w div 256); StuffByte(bits, 15, w mod 256);
  for y := 0 to h - 1 do begin
    local row := if down then h - y else y + 1;
    for b := 0 to rowBytes - 1 do begin
      local byte := 0;
      for k := 0 to 7 do begin
        local d := 2 * (b * 8 + k) + 1 - w;
        if d < 0 then d := 0 - d;
        if b * 8 + k < w and d * h <= w * row then byte := byte + masks[k]
      end;
      StuffByte(bits, 16 + y * rowBytes + b, byte)
    end
  end;
  {bounds: {left: 0, top: 0, right: w, bottom: h}, bits: bits}
end with (23, 13, true);

canonicaltextandstyles := {text: "", styles: nil};
