// A line directive names the line that follows it.
#line 40 "renamed.vs"
Print(nowhere);
