#include "trace/grey/beside_pixels.h"

#include <algorithm>

namespace {

std::uint64_t KeyOf(bool foreground, int x, int y) {
  return (static_cast<std::uint64_t>(foreground) << 63) | PixelKey(x, y);
}

std::uint8_t NormalOf(int nx, int ny) {
  return static_cast<std::uint8_t>(nx > 0 ? 0 : nx < 0 ? 1 : ny > 0 ? 2 : 3);
}

}  // namespace

void AddBesidePixels(const LatticePoint* p, int n, const StepPoints& steps,
                     std::vector<BesidePixel>& pixels, int firstStep) {
  for (int k = 0; k < n; ++k) {
    const std::int32_t step = firstStep + k;
    if (steps.inkCover[k] < 0) continue;
    const StepPixels s = PixelsOfStep(p, n, k);
    pixels.push_back(
        {KeyOf(true, s.x, s.y), steps.inkCover[k], steps.inkShare[k], NormalOf(s.nx, s.ny), step});
    pixels.push_back({KeyOf(false, s.x + s.nx, s.y + s.ny), steps.paperCover[k],
                      steps.paperShare[k], NormalOf(-s.nx, -s.ny), step});
    int x = 0, y = 0;
    if (steps.turnCover[k] >= 0 && TurnPixel(p, n, k, x, y))
      pixels.push_back(
          {KeyOf(steps.turnCover[k] >= 0.5f, x, y), steps.turnCover[k], 1.0f, 4, step});
  }
}

namespace {

// By key, and the entries of one pixel by cover, the greatest first: the
// first one's cover is the pixel's, and must not hang on where the sort
// left them, which depends on every other pixel of the path. (The least
// first did as well but for Noto Serif CJK 16 px/em, sharp, at 1.005 of
// the MAE before.)
void SortByKey(std::vector<BesidePixel>& pixels) {
  const auto byKey = [](const BesidePixel& a, const BesidePixel& b) {
    return a.key < b.key || (a.key == b.key && a.cover > b.cover);
  };
  if (!std::is_sorted(pixels.begin(), pixels.end(), byKey))
    std::sort(pixels.begin(), pixels.end(), byKey);
}

// The end of the run of entries from i that are one pixel, and the share of
// that pixel which is the paths' own.
std::size_t OnePixel(const std::vector<BesidePixel>& pixels, std::size_t i, double& weight) {
  std::size_t j = i;
  unsigned seen = 0;
  while (j < pixels.size() && pixels[j].key == pixels[i].key) seen |= 1u << pixels[j++].normal;
  // Seen from two opposite sides, the pixel lies between the paths' own
  // sides and is all theirs; a turn pixel counts only where no step has it.
  weight = 0;
  for (std::size_t g = i; g < j; ++g) {
    const unsigned normal = pixels[g].normal;
    if (normal == 4) {
      if (seen == 1u << 4) weight = 1;
      continue;
    }
    const bool opposite = seen & (1u << (normal ^ 1u));
    weight = std::max(weight, opposite ? 1.0 : static_cast<double>(pixels[g].share));
  }
  return j;
}

}  // namespace

double InkOfBesidePixels(std::vector<BesidePixel>& pixels, double* inkAt) {
  SortByKey(pixels);
  double ink = 0;
  for (std::size_t i = 0; i < pixels.size();) {
    double weight = 0;
    const std::size_t j = OnePixel(pixels, i, weight);
    const bool foreground = pixels[i].key >> 63;
    const double cover = pixels[i].cover;
    const double here = foreground ? -weight * (1 - cover) : weight * cover;
    ink += here;
    if (inkAt)
      for (std::size_t g = i; g < j; ++g)
        inkAt[pixels[g].step] += here / static_cast<double>(j - i);
    i = j;
  }
  return ink;
}

void InkOfEachPixel(std::vector<BesidePixel>& pixels, std::vector<PixelInk>& inks) {
  SortByKey(pixels);
  inks.clear();
  for (std::size_t i = 0; i < pixels.size();) {
    double weight = 0;
    const std::size_t j = OnePixel(pixels, i, weight);
    const bool foreground = pixels[i].key >> 63;
    const double cover = pixels[i].cover;
    const double ink = foreground ? 1 - weight * (1 - cover) : weight * cover;
    // Row, then column, as a pixel's key without its side.
    inks.push_back(
        {pixels[i].key & ~(std::uint64_t{1} << 63), cover >= 0 ? static_cast<float>(ink) : -1.0f});
    i = j;
  }
  // The background pixels came first, each side in order; a turn pixel is
  // told by its cover, not its side, so it may come twice.
  const auto byKey = [](const PixelInk& a, const PixelInk& b) { return a.key < b.key; };
  const auto split = std::is_sorted_until(inks.begin(), inks.end(), byKey);
  std::inplace_merge(inks.begin(), split, inks.end(), byKey);
  inks.erase(std::unique(inks.begin(), inks.end(),
                         [](const PixelInk& a, const PixelInk& b) { return a.key == b.key; }),
             inks.end());
}
