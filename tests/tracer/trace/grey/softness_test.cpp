#include "trace/grey/softness.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "trace/grey/grey_stages.h"
#include "trace/grey/unblur.h"

namespace {

using grey_test::GreyPicture;

double Phi(double z) { return 0.5 * std::erfc(-z / std::sqrt(2.0)); }

// The share of pixel [i, i + 1] inside [from, to] after a Gaussian blur of
// sigma (exact area sampling when sigma is 0).
double Covered(int i, double from, double to, double sigma) {
  if (sigma <= 0) return std::max(0.0, std::min(i + 1.0, to) - std::max(1.0 * i, from));
  constexpr int kSteps = 200;
  double sum = 0;
  for (int k = 0; k < kSteps; ++k) {
    const double x = i + (k + 0.5) / kSteps;
    sum += Phi((x - from) / sigma) - Phi((x - to) / sigma);
  }
  return sum / kSteps;
}

// Black rectangles on white, blurred alike: a blurred rectangle's cover is
// the product of its sides' own.
GreyPicture Rectangles(int w, int h, const std::vector<std::array<double, 4>>& boxes, double sigma,
                       double noise = 0) {
  GreyPicture g;
  g.width = w, g.height = h;
  std::mt19937 random(7);
  std::normal_distribution<double> grain(0, noise > 0 ? noise : 1);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      double clear = 1;
      for (const auto& b : boxes)
        clear *= 1 - Covered(x, b[0], b[2], sigma) * Covered(y, b[1], b[3], sigma);
      const double v = 255 * clear + (noise > 0 ? grain(random) : 0);
      g.luma.push_back(static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0, 255.0))));
    }
  return g;
}

const std::vector<std::array<double, 4>> kBoxes = {
    {6.3, 5.7, 20.1, 30.4}, {27.8, 8.2, 45.5, 19.9}, {30.6, 26.3, 52.2, 41.1}};

TEST(Softness, ReadsTheBlurOfStraightEdgesAndNothingFromSharpOnes) {
  const struct {
    double sigma, least, most;
  } cases[] = {
      {0.0, 0.0, 0.0},
      {0.5, 0.4, 0.6},
      {0.8, 0.65, 0.95},
      {1.0, 0.85, 1.15},
  };
  for (const auto& c : cases) {
    const GreyPicture g = Rectangles(60, 48, kBoxes, c.sigma);
    const double s = EstimateSoftness(g.Levels(), g.Thresholded());
    EXPECT_GE(s, c.least) << c.sigma;
    EXPECT_LE(s, c.most) << c.sigma;
  }
}

TEST(Softness, NoiseAndGradientsAreNoBlur) {
  // Grey 128 with noise at the threshold: edges everywhere, none a step.
  GreyPicture noise;
  noise.width = noise.height = 64;
  std::mt19937 random(3);
  std::normal_distribution<double> grain(128, 32);
  for (int i = 0; i < 64 * 64; ++i)
    noise.luma.push_back(
        static_cast<std::uint8_t>(std::clamp(std::lround(grain(random)), 0L, 255L)));
  EXPECT_EQ(EstimateSoftness(noise.Levels(), noise.Thresholded()), 0);
  // Wide ramps: soft, but wider than any blur undone.
  GreyPicture ramps;
  ramps.width = ramps.height = 64;
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x)
      ramps.luma.push_back(
          static_cast<std::uint8_t>(std::clamp(128 + 40 * std::sin(x / 3.0), 0.0, 255.0)));
  EXPECT_EQ(EstimateSoftness(ramps.Levels(), ramps.Thresholded()), 0);
  // A sharp picture with a little noise stays sharp.
  const GreyPicture grainy = Rectangles(60, 48, kBoxes, 0, 4);
  EXPECT_LT(EstimateSoftness(grainy.Levels(), grainy.Thresholded()), 0.2);
}

TEST(Unblur, GivesBackTheSharpPicturesGreysAndItsStrokes) {
  for (const double sigma : {0.5, 1.0}) {
    const GreyPicture sharp = Rectangles(60, 48, kBoxes, 0);
    // A stroke 1.2 px wide that the blur takes above the threshold.
    std::vector<std::array<double, 4>> boxes = kBoxes;
    boxes.push_back({8.2, 38.0, 24.6, 39.2});
    const GreyPicture blurred = Rectangles(60, 48, boxes, sigma);
    const GreyPicture truth = Rectangles(60, 48, boxes, 0);
    Bitmap bitmap = blurred.Thresholded();
    UnblurScratch scratch;
    // No level map: black ink on white paper.
    const GreyLevels out = UnblurGreys(blurred.Levels(), sigma, bitmap, scratch);
    double before = 0, after = 0;
    for (std::size_t i = 0; i < truth.luma.size(); ++i) {
      before += std::fabs(blurred.luma[i] - truth.luma[i]);
      after += std::fabs(out.luma[i] - truth.luma[i]);
    }
    EXPECT_LT(after, 0.5 * before) << sigma;
    // The stroke is foreground again along its length.
    int found = 0;
    for (int x = 10; x < 23; ++x) found += GetPixel(bitmap, x, 38);
    EXPECT_GE(found, 12) << sigma;
    // Far from every edge, nothing moves.
    EXPECT_EQ(out.luma[20 * 60 + 13], blurred.luma[20 * 60 + 13]);
    EXPECT_EQ(out.luma[2 * 60 + 58], 255);
    (void)sharp;
  }
}

}  // namespace
