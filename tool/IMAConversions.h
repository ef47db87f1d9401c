// The "--ima-expand" and "--ima-compress" modes: whole files converted between runs of 34-byte IMA
// ADPCM blocks and 16-bit big-endian samples, one channel, from a fresh codec state. They run before
// anything else is set up: no heap, no objects, no banner.
#pragma once

// The sound subsystem's codec, one channel from a fresh state: expands blockCount blocks into 64
// big-endian 16-bit samples each, and compresses sampleCount samples (whole groups of 64) into 34
// bytes per group. The tool sits below the sound subsystem, so the program installs them
// (tool/main.cpp); while one is unset, its conversion fails with status 1.
struct SIMACodecHooks {
  void (*expand)(const unsigned char* blocks, unsigned char* samples, unsigned long blockCount) = nullptr;
  void (*compress)(const unsigned char* samples, unsigned char* blocks, unsigned long sampleCount) = nullptr;
};
extern SIMACodecHooks gIMACodecHooks;

// The conversions: exit status 0, or 1 with the message of a bad input on standard error (an output
// that cannot be created or written in full gives 1 without a message).
int RunIMAExpand(const char* inputPath, const char* outputPath);
int RunIMACompress(const char* inputPath, const char* outputPath);
