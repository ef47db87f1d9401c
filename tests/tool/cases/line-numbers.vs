// A run error is reported at the line where its statement begins (line 9), not at the next token.
Print(1);

// A comment between statements.

Print(2);

/* The failing statement spans two lines. */
Print(
  nowhere);

// Blank lines and comments before the next statement.


Print(3);
