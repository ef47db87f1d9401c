// Decimal digits of a signed integer as `UniChar` text; allocates nothing.
#include "base/IntegerString.h"

void IntegerString(long value, UniChar* out) {
  // Work on the magnitude as unsigned so that the most negative value has one too.
  unsigned long magnitude =
      value < 0 ? 0UL - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
  UniChar digits[kIntegerStringLength];
  long count = 0;
  do {
    digits[count++] = static_cast<UniChar>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  long length = 0;
  if (value < 0) out[length++] = '-';
  while (count > 0)
    out[length++] = digits[--count];
  out[length] = 0;
}
