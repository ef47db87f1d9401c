// The package information of a package held in an ordinary binary, read no further than the binary:
// its title, copyright, version, dates (the creation date in minutes), flags shifted right by 4 and
// parts; a binary cut short is described no further than its store slots. Objects that are not
// packages are refused with the bad-type error, and a pssid that names no stored package with -48210.
bytes := [112, 97, 99, 107, 97, 103, 101, 49, 120, 120, 120, 120, 16, 0, 0, 0, 0, 0, 0, 3, 0, 20, 0,
          18, 0, 0, 0, 20, 0, 0, 0, 138, 0, 0, 23, 112, 0, 45, 198, 192, 0, 0, 0, 0, 0, 0, 0, 122,
          0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 16, 0, 0, 0, 16, 112, 114, 111, 116, 0, 0, 0, 0, 0, 0,
          16, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 100, 0, 101, 0, 109, 0, 111, 0, 58, 0, 67, 0, 65, 0, 83,
          0, 69, 0, 0, 0, 40, 0, 99, 0, 41, 0, 32, 0, 99, 0, 97, 0, 115, 0, 101, 0, 0, 17, 34, 51,
          68, 17, 34, 51, 68, 17, 34, 51, 68, 17, 34, 51, 68];
package := MakeBinary(Length(bytes), 'binary);
foreach i, v in bytes do StuffByte(package, i, v);
info := GetPkgRefInfo(package);
foreach slot in ['size, 'title, 'version, 'timestamp, 'creationdate, 'dispatchonly, 'flags, 'copyright,
                 'compressed, 'cmprsdSz, 'numparts, 'parts, 'parttypes] do
  Print(info.(slot));
cut := MakeBinary(60, 'binary);
for i := 0 to 59 do StuffByte(cut, i, bytes[i]);
Print(GetPkgRefInfo(cut).size);
try GetPkgRefInfo("package") onexception |evt.ex.fr| do Print(CurrentException().data.errorCode);
try IsProtocolPartInUse(package) onexception |evt.ex.fr| do Print(CurrentException().data.errorCode);
try GetPkgInfoFromPssid(123456, GetStores()[0])
  onexception |evt.ex.fr| do Print(CurrentException().data.errorCode);
Print(PidToPkgRef(5));
Print(PidToPackageLite(5));
Print(PssidToPid(99, GetStores()[0]));
Print(ObjectPid(3));
Print(ObjectPkgRef(package));
