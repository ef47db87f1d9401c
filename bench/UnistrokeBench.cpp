// The unistroke recognizer's matching: 10,000 synthetic strokes (each template's path with jitter,
// scaling and slant) classified one by one. Prints the time per stroke as a ratio of one tablet sample
// period (12.5 ms; the target is 0.02 or less) and the share of strokes read as the character drawn.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "recognition/framework/Unistroke.h"

namespace {

// The strokes are generated before the clock starts, so the timed loop covers only classification
// and the comparison with the character drawn. Strokes and their sources sit in two parallel
// vectors that share an index. One classification runs ahead of the timing, so work done on a
// first call is not counted.
constexpr long kStrokes = 10000;
constexpr double kSamplePeriodSeconds = 0.0125;

struct Source {
  unsigned short character;
  unsigned char digit;
};

}  // namespace

int main() {
  std::vector<Source> sources;
  for (char c = 'a'; c <= 'z'; ++c)
    sources.push_back({static_cast<unsigned short>(c), 0});
  for (char c = '0'; c <= '9'; ++c)
    sources.push_back({static_cast<unsigned short>(c), 1});
  // The seed is fixed, so repeated runs of one build see the same strokes. An extra draw anywhere
  // in the loop below would change the strokes after it.
  std::mt19937 random(12345);
  std::uniform_real_distribution<double> jitter(-1.5, 1.5);
  std::uniform_real_distribution<double> scale(30.0, 120.0);
  std::uniform_real_distribution<double> slant(-0.2, 0.2);
  std::vector<std::vector<double>> strokes;
  std::vector<Source> drawn;
  for (long i = 0; i < kStrokes; ++i) {
    // Sources are taken in rotation: 10000 strokes over 36 sources is 277 rounds and 28 more, so
    // the letters, 0 and 1 get 278 strokes each and the other digits 277.
    const Source& source = sources[static_cast<size_t>(i) % sources.size()];
    double path[2 * kUnistrokePoints];
    double s = scale(random);
    long n = UnistrokeTemplatePath(source.character, source.digit, s, path, kUnistrokePoints);
    double k = slant(random);
    std::vector<double> points;
    for (long j = 0; j < n; ++j) {
      double x = path[2 * j];
      double y = path[2 * j + 1];
      // Slant moves x in proportion to the distance from y = s: with k = 0.1 and s = 100, a point
      // at y = 0 moves by 10 and one at y = 100 stays.
      points.push_back(x + k * (s - y) + jitter(random));
      points.push_back(y + jitter(random));
    }
    strokes.push_back(points);
    drawn.push_back(source);
  }
  long correct = 0;
  UnistrokeMatch matches[kUnistrokeMatches];
  UnistrokeClassify(strokes[0].data(), static_cast<long>(strokes[0].size() / 2), kUnistrokeLetters, matches,
                    1);
  auto start = std::chrono::steady_clock::now();
  for (long i = 0; i < kStrokes; ++i) {
    const auto& points = strokes[static_cast<size_t>(i)];
    UnistrokeMode mode = drawn[static_cast<size_t>(i)].digit != 0 ? kUnistrokeDigits : kUnistrokeLetters;
    long found = UnistrokeClassify(points.data(), static_cast<long>(points.size() / 2), mode, matches,
                                   kUnistrokeMatches);
    // Only the first match counts; the right character in a later place is a miss.
    if (found > 0 && matches[0].character == drawn[static_cast<size_t>(i)].character) ++correct;
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  double perStroke = seconds / kStrokes;
  std::printf("unistroke: %ld strokes, %.2f us a stroke\n", kStrokes, perStroke * 1e6);
  std::printf("unistroke: time a stroke / sample period = %.5f (target <= 0.02)\n",
              perStroke / kSamplePeriodSeconds);
  std::printf("unistroke: accuracy %.2f%% (%ld of %ld)\n", 100.0 * correct / kStrokes, correct, kStrokes);
  return 0;
}
