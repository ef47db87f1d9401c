// The test books' writer: VeltorScript source for a book frame after its description.
#include "tests/system/books/BookWriter.h"

namespace book_writer {

// The source is one begin-end expression: its locals stay private and its value is vars.book. The
// title and isbn go in unescaped and must hold no quote or backslash.
std::string BookSource(const BookDescription& d) {
  std::string s;
  s += "begin\n";
  // The long item: 500 characters, three style runs.
  std::string text;
  // Words of nine equal letters with a blank after each: characters 0 to 8 are 'a', 9 is a blank,
  // 10 to 18 are 'b', and after 'z' it starts again.
  for (int k = 0; k < 500; ++k)
    text += k % 10 == 9 ? ' ' : static_cast<char>('a' + k / 10 % 26);
  s += "local long := \"" + text + "\";\n";
  // The run lengths 100, 150 and 250 must add up to the 500 characters of the text.
  s += "local longItem := {data: long, look: 0x700, styles: [100, 's1, 150, 's2, 250, 's3], name: \"long\","
       " firstPage: 2};\n";
  // A picture 300 wide and 200 high: size word, then top, left, bottom, right.
  s += "local pict := MakeBinary(12, 'picture);\n";
  // Numbers are stored high byte first: bytes 6 and 7 give the bottom, 200, and bytes 8 and 9 the
  // right side, 1 * 256 + 44 = 300.
  s += "for k := 0 to 11 do StuffByte(pict, k, 0); StuffByte(pict, 7, 200); StuffByte(pict, 8, 1);"
       " StuffByte(pict, 9, 44);\n";
  s += "local bits := MakeBinary(16 + 4 * 8, 'bits); for k := 0 to 47 do StuffByte(bits, k, if k >= 16 then "
       "0xAA else 0);\n";
  // The header says 4 bytes a row and an 8 by 8 bounds, which agrees with the 32 data bytes behind
  // it and with the item's bounds.
  s += "StuffByte(bits, 5, 4); StuffByte(bits, 13, 8); StuffByte(bits, 15, 8);\n";
  s += "local pictureItem := {data: pict, name: \"picture\"};\n";
  s += "local bitmapItem := {data: {bits: bits, bounds: {left: 0, top: 0, right: 8, bottom: 8}}, name: "
       "\"bitmap\"};\n";
  s += "local formItem := {type: 'form, data: {viewClass: 74, viewFlags: 1, formHiliteScript: func(o, n)"
       " vars.formHilites := [o, n]}, name: \"form\"};\n";
  s += "local contents := [longItem, pictureItem, bitmapItem, formItem];\n";
  // The page texts and item names, written out here.
  s += "local texts := [nil";
  // Slot 0 holds nil so that a page number indexes both lists directly.
  for (long p = 1; p <= d.pages; ++p)
    s += ", \"Page " + std::to_string(p) + " of the book.\"";
  s += "];\nlocal names := [nil";
  for (long p = 1; p <= d.pages; ++p)
    s += ", \"page" + std::to_string(p) + "\"";
  s += "];\n";
  s += "local makePages := func(width) begin\n";
  s += "  local pages := [];\n";
  s += "  for p := 1 to " + std::to_string(d.pages) + " do begin\n";
  s += "    local blocks := [];\n";
  s += "    if p = 2 then begin\n";
  s += "      AddArraySlot(blocks, {item: longItem, bounds: [10, 20, width - 10, 80], datalen: 200});\n";
  s += "      AddArraySlot(blocks, {item: longItem, bounds: [10, 90, width - 10, 150], dataoffset: 200, "
       "datalen: 200});\n";
  // The blocks cover characters 0 to 199, 200 to 399 and 400 to 498; the one left out, 499, is a
  // blank.
  s += "      AddArraySlot(blocks, {item: longItem, bounds: [10, 160, width - 10, 220], dataoffset: 400, "
       "datalen: 99});\n";
  s += "    end else if p = 3 then begin\n";
  s += "      AddArraySlot(blocks, {item: pictureItem, bounds: [10, 20, 210, 220]});\n";
  s += "      AddArraySlot(blocks, {item: bitmapItem, bounds: [10, 230, 30, 250]});\n";
  s += "      AddArraySlot(blocks, {item: formItem, bounds: [40, 230, 100, 260]});\n";
  s += "    end else begin\n";
  s += "      local item := {data: texts[p], name: names[p], firstPage: p};\n";
  // makePages runs once for each rendering and appends to the shared contents both times, so with
  // six pages the four text pages add eight items to the first four.
  s += "      AddArraySlot(contents, item);\n";
  s += "      AddArraySlot(blocks, {item: item, bounds: [10, 20, width - 10, 60]});\n";
  s += "    end;\n";
  s += "    AddArraySlot(pages, {blocks: blocks, template: {flags: if p = 4 then 8 else 0}});\n";
  s += "  end;\n";
  s += "  pages\n";
  s += "end;\n";
  s += "local first := {pages: call makePages with (240), PageSize: {left: 0, top: 0, right: 240, bottom: "
       "300},"
       " contents: []};\n";
  s += "local second := {pages: call makePages with (200), PageSize: {left: 0, top: 0, right: 200, bottom: "
       "280},"
       " contents: []};\n";
  s += "vars.book := {isbn: \"" + d.isbn + "\", title: \"" + d.title +
       "\", version: " + std::to_string(d.version) +
       ", rendering: [first, second], contents: contents, browsers: []};\n";
  // The help mark belongs to the part frame, not to the book.
  s += "vars.part := {Book: vars.book" + std::string(d.help ? ", help: true" : "") + "};\n";
  s += "vars.book\n";
  s += "end";
  return s;
}

}  // namespace book_writer
