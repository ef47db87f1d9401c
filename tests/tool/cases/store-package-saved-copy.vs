// Receiving a package from a binary while VELTOR_SAVE_PACKAGE names a file writes the binary's bytes to
// that file first; the command-line program, which runs no package manager, then refuses the package
// with -10039 (the kernel's answer where no task runs). The copy reads back from the host file as the
// same whole package, refused in the same way, where a missing file gives -1. A binary cut short holds
// no package (-10401) and leaves a copy cut as short, whose reading runs out of the file (the file
// pipe's -3).
Print(SuckPackageOffDeskTop(savedCopy, nil, nil));
bytes := [112, 97, 99, 107, 97, 103, 101, 49, 120, 120, 120, 120, 16, 0, 0, 0, 0, 0, 0, 3, 0, 20, 0,
          18, 0, 0, 0, 20, 0, 0, 0, 138, 0, 0, 23, 112, 0, 45, 198, 192, 0, 0, 0, 0, 0, 0, 0, 122,
          0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 16, 0, 0, 0, 16, 112, 114, 111, 116, 0, 0, 0, 0, 0, 0,
          16, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 100, 0, 101, 0, 109, 0, 111, 0, 58, 0, 67, 0, 65, 0, 83,
          0, 69, 0, 0, 0, 40, 0, 99, 0, 41, 0, 32, 0, 99, 0, 97, 0, 115, 0, 101, 0, 0, 17, 34, 51,
          68, 17, 34, 51, 68, 17, 34, 51, 68, 17, 34, 51, 68];
binary := MakeBinary(Length(bytes), 'binary);
foreach i, v in bytes do StuffByte(binary, i, v);
try SuckPackageFromBinary(binary, nil) onexception |evt.ex.fr| do Print(CurrentException().error);
Print(SuckPackageOffDeskTop(savedCopy, nil, nil));
cut := MakeBinary(100, 'binary);
for i := 0 to 99 do StuffByte(cut, i, bytes[i]);
try SuckPackageFromBinary(cut, nil) onexception |evt.ex.fr| do Print(CurrentException().error);
Print(SuckPackageOffDeskTop(savedCopy, nil, nil));
