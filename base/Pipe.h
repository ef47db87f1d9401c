// A pipe is a byte stream with a read side and a write side, moved in chunks; its number operators
// give every value a fixed big-endian form (the handheld's byte order) whatever the host's. Every
// failure is thrown as "evt.ex.pipe" with a negative code as the data.
#pragma once

// Throws "evt.ex.pipe" with the error code as its data.
[[noreturn]] void ThrowPipeError(long error);

class CPipe {
 public:
  // A pipe that writes its last bytes when it is destroyed may throw from its destructor.
  virtual ~CPipe() noexcept(false) = default;

  virtual long ReadSeek(long offset, int whence) = 0;
  virtual long ReadPosition() const = 0;
  virtual long WriteSeek(long offset, int whence) = 0;
  virtual long WritePosition() const = 0;
  // Reads up to n bytes; n becomes the count read and eof whether the end of the data was reached.
  virtual void ReadChunk(void* p, long& n, unsigned char& eof) = 0;
  virtual void WriteChunk(const void* p, long n, unsigned char flush) = 0;
  virtual void FlushRead() = 0;
  virtual void FlushWrite() = 0;
  virtual void Reset() = 0;
  virtual void ResetRead();   // throws -14001 unless a pipe can reset one side alone
  virtual void ResetWrite();  // the same
  virtual void Overflow() = 0;
  virtual void Underflow(long needed, unsigned char& eof) = 0;

  // Numbers on the stream: 1 byte for the char types, 2 for the shorts, 4 for the longs (the low 32
  // bits; a read sign-extends a long and zero-extends an unsigned long). A read that gets fewer bytes
  // than the number needs throws -14007 and leaves the target unchanged.
  CPipe& operator<<(char value);
  CPipe& operator<<(signed char value);
  CPipe& operator<<(unsigned char value);
  CPipe& operator<<(short value);
  CPipe& operator<<(unsigned short value);
  CPipe& operator<<(long value);
  CPipe& operator<<(unsigned long value);
  CPipe& operator>>(char& value);
  CPipe& operator>>(signed char& value);
  CPipe& operator>>(unsigned char& value);
  CPipe& operator>>(short& value);
  CPipe& operator>>(unsigned short& value);
  CPipe& operator>>(long& value);
  CPipe& operator>>(unsigned long& value);

 private:
  void WriteBigEndian(unsigned long value, int size);
  unsigned long ReadBigEndian(int size);
};

// Receives the progress of a transfer from the code that moves the data. Both counts are -1
// (unknown) until that code sets them. A pipe calls `Status` with its running totals after each buffer
// it received or sent, and stops the transfer when the answer is false.
class PipeCallBack {
 public:
  PipeCallBack() = default;
  virtual ~PipeCallBack() = default;
  virtual bool Status(long received, long sent) = 0;

  long fDone = -1;
  long fTotal = -1;
};
