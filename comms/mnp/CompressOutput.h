// Where the MNP link's compressors hand their bytes: the encoders their coded octets, the decoders the
// client's characters. The context is the MNP tool's control block.
#pragma once

#include <cstdint>

using TCompressOutput = void (*)(void* context, uint8_t byte);
