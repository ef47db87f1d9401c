// The book reader's script functions as the booted system world registers them: the outline natives,
// the book search natives and the page natives, in that order. Only the main world's constructor calls
// this; the command-line program registers the search and page natives with its own list.
#pragma once

void RegisterBookNatives();
