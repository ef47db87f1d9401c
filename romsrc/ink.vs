// The ink code books: the eight code tables of each of the ink stream's two books, made at build time
// by tools/ink/code_books.py from value counts of Hershey script handwriting. Book 1 codes every ink
// the system writes; book 2 the streams of formats 2 and 3.
quillmarkcodebook1 := @product("ink/codebook-1.bin", 'codeBook);
quillmarkcodebook2 := @product("ink/codebook-2.bin", 'codeBook);
