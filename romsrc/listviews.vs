// List views: the paragraph template of a topic's child and the pictures of the gadget column. Each
// picture is a frame of `bounds` and `bits` (the 16-byte bits header, then rows of whole 32-bit words),
// drawn here from simple shapes.

// A topic's paragraph: visible (1), sized by its text (8), taking taps (0x200), gestures (0x800) and
// characters (0x1000). The layout pass gives each clone its `viewBounds`, `text` and `styles`.
canonicalparatopic := {viewClass: 81, viewFlags: 0x1A09, viewBounds: nil, text: "", styles: nil};

// The collapse markers, a strip of three 14 by 11 cells: 0 expanded (a triangle pointing down),
// 1 collapsed (a triangle pointing right), 2 hilited (a filled box).
topicmarkers := call func() begin
  local bitmap := func(w, h, pixel) begin
    local masks := [128, 64, 32, 16, 8, 4, 2, 1];
    local rowBytes := ((w + 31) div 32) * 4;
    local bits := MakeBinary(16 + rowBytes * h, 'bits);
    for i := 0 to 15 do StuffByte(bits, i, 0);
    StuffByte(bits, 4, rowBytes div 256); StuffByte(bits, 5, rowBytes mod 256);
    StuffByte(bits, 12, h div 256); StuffByte(bits, 13, h mod 256);
    StuffByte(bits, 14, w div 256); StuffByte(bits, 15, w mod 256);
    for y := 0 to h - 1 do
      for b := 0 to rowBytes - 1 do begin
        local byte := 0;
        for k := 0 to 7 do
          if b * 8 + k < w and call pixel with (b * 8 + k, y) then byte := byte + masks[k];
        StuffByte(bits, 16 + y * rowBytes + b, byte)
      end;
    {bounds: {left: 0, top: 0, right: w, bottom: h}, bits: bits}
  end;
  call bitmap with (42, 11, func(x, y) begin
    local cell := x div 14;
    local cx := x mod 14;
    if cell = 0 then y >= 2 and y <= 7 and cx >= 1 + (y - 2) and cx <= 12 - (y - 2)
    else if cell = 1 then cx >= 4 and cx <= 9 and y >= cx - 4 and y <= 10 - (cx - 4)
    else not ((cx = 0 or cx = 13) and (y = 0 or y = 10))
  end)
end with ();

// The check boxes, 13 by 13: a box not done, and a box with a check mark done.
checkbitmaps := call func() begin
  local bitmap := func(w, h, pixel) begin
    local masks := [128, 64, 32, 16, 8, 4, 2, 1];
    local rowBytes := ((w + 31) div 32) * 4;
    local bits := MakeBinary(16 + rowBytes * h, 'bits);
    for i := 0 to 15 do StuffByte(bits, i, 0);
    StuffByte(bits, 4, rowBytes div 256); StuffByte(bits, 5, rowBytes mod 256);
    StuffByte(bits, 12, h div 256); StuffByte(bits, 13, h mod 256);
    StuffByte(bits, 14, w div 256); StuffByte(bits, 15, w mod 256);
    for y := 0 to h - 1 do
      for b := 0 to rowBytes - 1 do begin
        local byte := 0;
        for k := 0 to 7 do
          if b * 8 + k < w and call pixel with (b * 8 + k, y) then byte := byte + masks[k];
        StuffByte(bits, 16 + y * rowBytes + b, byte)
      end;
    {bounds: {left: 0, top: 0, right: w, bottom: h}, bits: bits}
  end;
  local box := func(x, y) (x = 0 or x = 12 or y = 0 or y = 12);
  [call bitmap with (13, 13, box),
   call bitmap with (13, 13, func(x, y)
     call box with (x, y) or (x >= 3 and x <= 5 and y = x + 3) or (x >= 5 and x <= 9 and y = 13 - x)
       or (x >= 3 and x <= 5 and y = x + 4) or (x >= 5 and x <= 9 and y = 14 - x))]
end with ();

// The priority marks, 19 by 14, indexed by a topic's `mtgPriority`: three, two and one exclamation
// marks for priorities 0 to 2, none for 3 (the default).
priorityitems := call func() begin
  local bitmap := func(w, h, pixel) begin
    local masks := [128, 64, 32, 16, 8, 4, 2, 1];
    local rowBytes := ((w + 31) div 32) * 4;
    local bits := MakeBinary(16 + rowBytes * h, 'bits);
    for i := 0 to 15 do StuffByte(bits, i, 0);
    StuffByte(bits, 4, rowBytes div 256); StuffByte(bits, 5, rowBytes mod 256);
    StuffByte(bits, 12, h div 256); StuffByte(bits, 13, h mod 256);
    StuffByte(bits, 14, w div 256); StuffByte(bits, 15, w mod 256);
    for y := 0 to h - 1 do
      for b := 0 to rowBytes - 1 do begin
        local byte := 0;
        for k := 0 to 7 do
          if b * 8 + k < w and call pixel with (b * 8 + k, y) then byte := byte + masks[k];
        StuffByte(bits, 16 + y * rowBytes + b, byte)
      end;
    {bounds: {left: 0, top: 0, right: w, bottom: h}, bits: bits}
  end;
  local marks := func(count) func(x, y) begin
    local column := x div 6;
    local cx := x mod 6;
    column < count and cx >= 1 and cx <= 2 and ((y >= 2 and y <= 8) or (y >= 10 and y <= 11))
  end;
  [call bitmap with (19, 14, call marks with (3)), call bitmap with (19, 14, call marks with (2)),
   call bitmap with (19, 14, call marks with (1)), call bitmap with (19, 14, call marks with (0))]
end with ();
