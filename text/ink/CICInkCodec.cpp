// The CIC codec as the registry sees it: decoding runs the stream decoder into a point procedure, and
// encoding runs the encoder in book mode 1 into a buffer that grows until the stream fits.
#include <algorithm>

#include "text/ink/CICStream.h"

namespace {

// The encoder starts in a buffer of this size and doubles it as needed, up to the largest binary.
constexpr size_t kCICFirstBufferBytes = 612;
constexpr size_t kCICLargestStreamBytes = size_t{16} << 20;

InkEncodeError EncodeErrorFor(int error) {
  switch (error) {
    case kCICErrorNone:
      return InkEncodeError::kNone;
    case kCICErrorNoBook:
      return InkEncodeError::kNoBook;
    case kCICErrorNoSource:
    case kCICErrorRefused:
      return InkEncodeError::kRefused;
    case kCICErrorBufferFull:
    case kCICErrorNoBuffer:
      return InkEncodeError::kTooLarge;
    case kCICErrorStartOutside:
      return InkEncodeError::kStartOutside;
    default:
      return InkEncodeError::kUncodable;
  }
}

}  // namespace

const char* TCICInkCodec::Name() const {
  return "CIC";
}

bool TCICInkCodec::CanDecode(long format) const {
  return format >= 0 && format <= 3;
}

bool TCICInkCodec::CanEncode() const {
  return true;
}

bool TCICInkCodec::Decode(const void* data, long length, long mode, InkPointProc proc, void* context) {
  CICDecoder decoder;
  DecoderOpen(&decoder, data, length, proc, context, mode == 1 ? 1 : 3);
  DecoderRun(&decoder);
  return DecoderClose(&decoder, 0);
}

uint8_t* TCICInkCodec::Encode(InkPointProc proc, void* context, long* length, InkEncodeError* error) {
  if (length != nullptr) *length = 0;
  auto report = [error](InkEncodeError e) {
    if (error != nullptr) *error = e;
    return nullptr;
  };
  if (proc == nullptr || length == nullptr) return report(InkEncodeError::kRefused);
  std::vector<uint8_t> buffer(kCICFirstBufferBytes, 0);
  CICEncoder encoder;
  bool ok = EncoderOpen(&encoder, proc, context, buffer.data(), static_cast<long>(buffer.size()), 1);
  encoder.growable = &buffer;
  encoder.growLimit = kCICLargestStreamBytes;
  if (ok) ok = EncoderRun(&encoder);
  uint64_t bits = 0;
  int failure = encoder.error;
  EncoderClose(&encoder, &bits);
  if (!ok) return report(EncodeErrorFor(failure == kCICErrorNone ? kCICErrorNoBook : failure));
  size_t bytes = static_cast<size_t>((bits + 7) / 8);
  auto* out = new uint8_t[bytes];
  std::copy(buffer.begin(), buffer.begin() + static_cast<long>(bytes), out);
  *length = static_cast<long>(bytes);
  report(InkEncodeError::kNone);
  return out;
}
