// The host layouts of comm options that scripts build. Scripts lay out an option's data as the
// handheld's ROM does (32-bit big-endian fields at 4-byte alignment); the comm tools read the same
// options as host structures whose long fields are 64-bit host-order words at 8-byte alignment. A table
// gives each known label's fields; options are rewritten from one layout to the other on their way to a
// tool and back. Options the table lacks pass unchanged, with a warning on standard error.
#pragma once

#include <cstddef>

#include "comms/tools/Option.h"

// One row of the table: a label and its field codes. `b` a byte; `h` 16 bits and `i` 32 bits, swapped
// between big-endian and host order; `l` and `w` 32 bits sign-extended to a host word; `u` 32 bits
// zero-extended to a host word; `*` (last) the rest of the data unchanged; `=` (first) the same layout
// on both sides.
struct HostOptionLayout {
  unsigned long label;
  const char* layout;
};

// The number of rows in the table.
constexpr size_t kHostOptionLayoutCount = 70;
// The table's rows in order.
const HostOptionLayout* HostOptionLayouts();

// The row of the label, or null.
const HostOptionLayout* HostOptionLayoutFor(unsigned long label);
// The layout's fixed size: up to `*` or its end, rounded up to 8 on the host side, to 4 on the device side.
unsigned long HostOptionLayoutSize(const HostOptionLayout* layout, unsigned char host);
// Converts the fixed fields from source to destination (device to host, or host to device with
// toDevice). Fields that end beyond either length are skipped; the caller clears the destination.
void Rewrite(const char* layout, const unsigned char* source, long sourceLength, unsigned char toDevice,
             unsigned char* destination, long destinationLength);
// The option with its data in the host layout: the same record when nothing is to be done, else a new
// record (`NewPtr`) with the old one freed (`DisposPtr`); null when memory runs out (the old one freed).
TOption* HostOptionFromDevice(TOption* option);
// Writes the option's data in the device layout into the buffer and answers its length; -1 when the
// option has no layout to rewrite (a service option, an unknown label, a `=` layout).
long HostOptionToDevice(const TOption* option, unsigned char* buffer, long bufferSize);

// Forgets the labels already warned about (for tests).
void ForgetHostOptionWarnings();
