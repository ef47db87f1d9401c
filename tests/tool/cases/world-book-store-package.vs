// A book in a package kept in a store, in the booted world: the package is received onto the internal
// store without being installed, then installed as the store's packages are, from the store's own copy
// (`Activate1XPackage`). A book from a package kept in a store adds an icon to the extras drawer, with
// the book's title, ISBN and package and the ROM's extras-drawer entry as its proto; its reader opens
// the book from the icon, with its outline slip. Taking the package away again drops the icon with the
// book and closes the reader, the slip with it; the same book received and installed by script from a
// binary object adds no icon.
reader := GetRoot().ferrowick;
drawer := GetRoot().ExtrasDrawer;
isbn := "1-55555-431-4";
icons := func() begin local icons := drawer.icons; if icons then Length(icons) else 0 end;
contents := [{data: "Kept in a store.", name: "Kept"}];
part := {Book: {isbn: isbn, title: "A Stored Guide", shortTitle: "Stored", version: 2, contents: contents,
                browsers: [{list: [{level: 1, name: "Kept", item: contents[0]}]}],
                rendering: [{pages: [{blocks: [{item: contents[0], bounds: [20, 40, 220, 90]}],
                                      template: {flags: 0}}],
                             PageSize: {left: 0, top: 0, right: 240, bottom: 200}, contents: [[1]]}]}};
image := call bookPackage with ("stored:TEST", part);
package := SuckPackageFromBinary(image, {|don'tactivate|: true});
info := GetPkgRefInfo(package);
Print(["received", Length(GetPackages()), Length(reader.library), call icons with ()]);
id := Activate1XPackage(info.pssid, GetDefaultStore());
icon := drawer.icons[Length(drawer.icons) - 1];
Print(["installed", Length(GetPackages()), Length(reader.library), call icons with (), IsInteger(id),
       icon.app, icon.text, icon.isbn, icon.packageId = id, icon.type, icon._proto = @3000]);
ctx := GetRoot().(icon.app):OpenBook(icon.isbn, {left: 40, top: 160, right: 280, bottom: 400});
slip := reader:OpenOutline(ctx, reader.library.(Intern(icon.isbn)).Book.browsers);
Print(["opened", reader.isbn, ctx.CuPage.pageNumbers, slip.viewCObject <> nil]);
Print(["deactivated", DeActivate1XPackage(id), Length(GetPackages()), Length(reader.library),
       call icons with (), reader.isbn, ctx.CuPage.contentArea.viewCObject, slip.viewCObject]);
// The same book once more, received and installed by script from the binary object.
package := SuckPackageFromBinary(image, nil);
Print(["from a binary object", Length(GetPackages()), Length(reader.library), call icons with ()]);
DeinstallPackage(package);
Print(["removed", Length(GetPackages()), Length(reader.library), call icons with ()]);
