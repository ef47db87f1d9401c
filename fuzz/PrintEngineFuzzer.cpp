// Fuzzes the print engine over strokes and area settings built from any bytes: area flags, spacing,
// symbol sets, box grids and dictionary maps applied with TessalySetArea, then strokes of any points
// (empty, single, long, far off the grid) and word ends in every classification mode, and the
// rasterizer drawing each stroke. The engine sleeps after every input, so every block it made must be
// gone; errors are caught, faults are not.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/Exceptions.h"
#include "graphics/Rectangles.h"
#include "recognition/shapes-print/PrintRasterizers.h"
#include "recognition/shapes-print/PrintStrokes.h"
#include "recognition/shapes-print/TessalyEngine.h"
#include "FuzzReader.h"

namespace {

long Ignore(char**, unsigned short*, unsigned long, unsigned long) {
  return 0;
}

void Run(FuzzReader& in) {
  TessalyInitialize(in.Word(), in.Word(), Ignore);
  RenderAA* raster = RenderAACreate(14, 14, in.Byte() % 3);
  while (!in.Done()) {
    uint8_t op = in.Byte();
    if (op < 32) {
      TessalyAreaInfo info{};
      info.flags = static_cast<uint32_t>(in.Word());
      for (uint32_t& word : info.symbol_set)
        word = static_cast<uint32_t>(in.Word());
      info.base_line = static_cast<int16_t>(in.Word());
      info.box_left = static_cast<int16_t>(in.Word());
      info.box_right = static_cast<int16_t>(in.Word());
      info.box_top = static_cast<int16_t>(in.Word());
      info.box_bottom = static_cast<int16_t>(in.Word());
      for (auto& pair : info.dict_map) {
        pair[0] = static_cast<int16_t>(in.Word());
        pair[1] = static_cast<int16_t>(in.Word());
      }
      info.small_height = in.Byte();
      info.x_space = in.Byte();
      info.y_space = in.Byte();
      info.letter_spacing = in.Byte();
      TessalySetArea(&info);
    } else if (op < 48) {
      TessalyDontClassify(in.Byte() % 3);
    } else if (op < 64) {
      TessalyClassify(0, nullptr, 0, 0);
    } else {
      unsigned long count = in.Byte();
      if (op > 250) count = count * 200;
      auto* points =
          static_cast<FPoint*>(TesAllocate(static_cast<long>((count > 0 ? count : 1) * sizeof(FPoint))));
      for (unsigned long i = 0; i < count; ++i)
        points[i] = FPoint{in.Word(), in.Word()};
      if (raster != nullptr && count > 0) {
        TesStroke* stroke = StrokeCreate(static_cast<int16_t>(count > 32767 ? 32767 : count), points);
        StrokeDrawAAAt(stroke, raster, in.Word(), in.Word(), in.Word(), in.Word());
        RenderAAFlush(raster);
        StrokeDestroy(stroke);
      }
      TessalyClassify(count, count > 0 ? points : nullptr, 1, 2);
      if (count == 0) TesFree(points);
    }
  }
  RenderAADestroy(raster);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzReader in{data, size};
  TExceptionHandler handler;
  handler.Run([&] { Run(in); });
  TessalySleep();
  return 0;
}
