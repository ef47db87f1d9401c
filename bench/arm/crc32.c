/* CRC-32 (reflected polynomial 0xEDB88320) of a 64 KB buffer, several times over, table-driven. */
static unsigned int table[256];
static unsigned char buffer[65536];

int main(void) {
  for (unsigned int n = 0; n < 256; n++) {
    unsigned int c = n;
    /* Shifts the eight bits of n through the register, so that the main loop can replace eight bit
       steps with one lookup. */
    for (int k = 0; k < 8; k++)
      c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  unsigned int seed = 12345;
  for (unsigned int i = 0; i < sizeof buffer; i++) {
    seed = seed * 1103515245u + 12345u;
    buffer[i] = (unsigned char)(seed >> 16);
  }
  unsigned int crc = 0;
  for (int round = 0; round < 256; round++) {
    /* This undoes the inversion that ended the previous round, so the 256 rounds give one running
       CRC over 16 MB. */
    crc = ~crc;
    for (unsigned int i = 0; i < sizeof buffer; i++)
      crc = table[(crc ^ buffer[i]) & 0xFF] ^ (crc >> 8);
    crc = ~crc;
  }
  return (int)(crc & 0xFF);
}
