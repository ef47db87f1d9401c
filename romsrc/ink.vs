// The ink code books: the eight code tables of each of the ink stream's two books, made at build time
// by tools/ink/code_books.py from value counts of Hershey script handwriting. Book 1 codes every ink
// the system writes; book 2 the streams of formats 2 and 3.
quillmarkcodebook1 := @product("ink/codebook-1.bin", 'codeBook);
quillmarkcodebook2 := @product("ink/codebook-2.bin", 'codeBook);

// The ink-word info that scripts are given: the trailer's fields and those that follow from them, each
// slot set from the ink word (scale as a percentage).
canonicalinkwordinfo := {origWidth: 0, origAscent: 0, origDescent: 0, origXHeight: 0, fontFace: 0, scale: 100,
                         origPenSize: 1, origFontSize: 0, curFontSize: 0, curWidth: 0, curHeight: 0,
                         curAscent: 0, curXHeight: 0, curDescent: 0};
