#include "system/books/BookNatives.h"

#include "system/books/BookSearch.h"
#include "system/books/Outline.h"
#include "system/books/PageNatives.h"

void RegisterBookNatives() {
  RegisterOutlineNatives();
  RegisterSearchNatives();
  RegisterPageNatives();
}
