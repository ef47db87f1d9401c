// The booted system world's own objects: the boot sound and logo that the notebook's start shows, and
// the notepad that the root view opens over the application area, so that there is something to write
// in.

// A short chime, made at build time by tools/sounds/clicks.py.
bootsound := {_proto: @protosoundframe, samples: @product("sounds/boot.samples", 'samples), compressionType: 6,
              dataType: 16};

// The splash screen's logo, 64 by 64: a notebook page with ruled lines and a pen across it.
bootlogobitmap := call func() begin
  local w := 64;
  local h := 64;
  local masks := [128, 64, 32, 16, 8, 4, 2, 1];
  local rowBytes := ((w + 31) div 32) * 4;
  local bits := MakeBinary(16 + rowBytes * h, 'bits);
  for i := 0 to 15 do StuffByte(bits, i, 0);
  StuffByte(bits, 4, rowBytes div 256); StuffByte(bits, 5, rowBytes mod 256);
  StuffByte(bits, 12, h div 256); StuffByte(bits, 13, h mod 256);
  StuffByte(bits, 14, w div 256); StuffByte(bits, 15, w mod 256);
  local pixel := func(x, y)
    (x >= 8 and x <= 47 and (y = 4 or y = 59)) or (y >= 4 and y <= 59 and (x = 8 or x = 47))
      or (x >= 14 and x <= 41 and y >= 14 and y <= 50 and (y - 14) mod 9 = 0)
      or (x >= 30 and x <= 60 and y >= 20 and y <= 54 and Abs((x - 30) - (54 - y) * 30 div 34) <= 1);
  for y := 0 to h - 1 do
    for b := 0 to rowBytes - 1 do begin
      local byte := 0;
      for k := 0 to 7 do
        if b * 8 + k < w and call pixel with (b * 8 + k, y) then byte := byte + masks[k];
      StuffByte(bits, 16 + y * rowBytes + b, byte)
    end;
  {bounds: {left: 0, top: 0, right: w, bottom: h}, bits: bits}
end with ();

// The root view's children: the notepad, an edit view over the application area (visible, taking
// taps, gestures, characters, numbers, letters, punctuation and shapes), filled white and framed by a one-pixel border
// drawn just outside it, so it stands two pixels in from the area's edges. A paragraph it starts (from
// typed keys or a written word) runs to the notepad's right edge and widens with its text (text flag
// 4), so that typing on does not break the line after every character. It also takes the notepad's own
// recognition configuration when the notepad has one: what is written over a paragraph is then
// recognized as the notepad says (ink words stay ink words, text stays off where it is off), not as a
// paragraph alone would allow.
rootviewchildren := [{viewClass: 77, viewFlags: 0x1FA01, viewFormat: 0x151,
                      viewSetupFormScript: func()
                        self.viewBounds := {left: 2, top: 2, right: displayParams.appAreaWidth - 2,
                                            bottom: displayParams.appAreaHeight - 2},
                      editAddWordScript: func(form, box) begin
                        form.textFlags := 4;
                        if self.recConfig then form.recConfig := self.recConfig;
                        form
                      end}];

// The frames that the system's script functions clone and fill: gestalt records, a battery's status
// and the power statistics. A slot that a record cannot fill keeps the value given here.
canonicalgestaltversion := {version: 0};
canonicalgestaltsysteminfo := {manufacturer: 0, machineType: 0, ROMVersion: 0, ROMStage: 0, RAMSize: 0,
                               screenwidth: 0, screenheight: 0, patchVersion: 0, screenresolutionx: 0,
                               screenresolutiony: 0, screendepth: 0, tabletresolutionx: 0, tabletresolutiony: 0,
                               cputype: nil, cpuspeed: 0.0, ROMversionstring: ""};
canonicalgestaltrebootinfo := {rebootreason: 0, rebootCount: 0};
canonicalgestaltpatchinfo := {fTotalPatchPageCount: 0, fPatch: nil};
canonicalgestaltpatchinfoarrayelement := {fPatchCheckSum: 0, fPatchVersion: 0, fPatchPageCount: 0,
                                          fPatchFirstPageIndex: 0};
canonicalgestaltrexinfoarrayelement := {signatureA: 0, signatureB: 0, checksum: 0, headerVersion: 0,
                                        manufacturer: 0, version: 0, length: 0, id: 0, start: 0, count: 0};
canonicalbatterystatus := {batteryType: nil, batteryVoltage: nil, batteryCapacity: nil, batteryLow: nil,
                           batteryDead: nil, batteryCurrent: nil, acPower: nil, acVoltage: nil,
                           chargeState: nil, chargeRate: nil, chargeCurrent: nil, ambientTemp: nil,
                           batteryTemp: nil};
canonicalpowerstats := {timeatcoldboot: 0, processorofftime: 0, screenontime: 0, serialontime: 0,
                        soundontime: 0};

// The frames that wrap a class record of the protocol registry (its address in `_classinfo`) and an
// instance (its address in `_instance`, its class-info frame as `_parent`), with the methods that
// call the registry's script functions on them.
classinfoprototype := {_classinfo: nil,
                       InterfaceName: func() ProtocolInterfaceName(),
                       ImplementationName: func() ProtocolImplementationName(),
                       Signature: func() ProtocolSignature(),
                       Version: func() ProtocolVersion(),
                       GetCapability: func(name) GetCapability(name),
                       HasCapability: func(name) HasCapability(name),
                       New: func() NewProtocol()};
protocolinstanceprototype := {_instance: nil,
                              Destroy: func() DestroyProtocol(),
                              Dispatch: func(typeSpec, arguments, selector, resultType)
                                DispatchProtocol(typeSpec, arguments, selector, resultType)};
