// The greys a bitmap was thresholded from, for tracing that places edges
// within their pixels.
#pragma once

#include <cstdint>
#include <vector>

struct LevelMap;

// The luma the bitmap was thresholded from, and how.
struct GreyLevels {
  const std::uint8_t* luma = nullptr;  // width x height, rows top to bottom
  int width = 0;
  int height = 0;
  double threshold = 127.5;  // in luma levels: foreground below it (above when inverted)
  bool invert = false;
  // The picture's own ink and paper round each place, for the edges of
  // strokes too thin to show theirs; without, black ink on white paper is
  // assumed.
  const LevelMap* map = nullptr;
};

// An ink and a paper level, as depths past the threshold: positive for the
// ink, negative for the paper.
struct InkAndPaper {
  float ink = 0;
  float paper = 0;
};

// Black ink on white paper, as the threshold cuts it.
inline InkAndPaper BlackOnWhite(const GreyLevels& g) {
  const float threshold = static_cast<float>(g.threshold);
  return g.invert ? InkAndPaper{255 - threshold, -threshold}
                  : InkAndPaper{threshold, threshold - 255};
}

// The ink and paper of the picture in cells of kLevelCell pixels a side:
// each cell's the medians of its own pixels whose eight neighbours are all
// their own side's and as deep. A cell with such pixels of one side alone
// takes the other as far past the threshold (where it cuts the picture is
// the best guess of the middle between them); one with none takes the
// medians of the cells round it, a side they lack mirrored likewise, and
// where they have neither, black ink on white paper. Every level is read
// from pixels near its place, so that a change elsewhere in the picture
// moves no edge there: blended between cell centres (see LevelsAt), a
// place's levels come from pixels at most 1.5 cells off along each axis
// (2.5 where its cells hold none), which leaves the stages after the levels
// room within the 24 pixels an output change may lie from its cause.
constexpr int kLevelCell = 8;
struct LevelMap {
  int columns = 0, rows = 0;
  std::vector<InkAndPaper> cells;  // row by row
};

// The map of a picture, counted on up to `threads` threads.
LevelMap LocalLevels(const GreyLevels& greys, int threads);

// The levels at (x, y), in pixel units from the picture's top left corner:
// blended between the centres of the four nearest cells, so that they change
// smoothly from place to place, and exactly the one cell's where the four
// agree.
inline InkAndPaper LevelsAt(const LevelMap& map, double x, double y) {
  auto axis = [](double at, int cells, int& first, int& second, float& t) {
    const double u = at / kLevelCell - 0.5;
    if (!(u > 0)) {
      first = second = 0;
      t = 0;
      return;
    }
    first = static_cast<int>(u);
    if (first >= cells - 1) {
      first = second = cells - 1;
      t = 0;
      return;
    }
    second = first + 1;
    t = static_cast<float>(u - first);
  };
  int x0, x1, y0, y1;
  float tx, ty;
  axis(x, map.columns, x0, x1, tx);
  axis(y, map.rows, y0, y1, ty);
  const InkAndPaper* top = map.cells.data() + static_cast<std::size_t>(y0) * map.columns;
  const InkAndPaper* bottom = map.cells.data() + static_cast<std::size_t>(y1) * map.columns;
  // Between equal levels a blend is exactly the level.
  auto lerp = [](float a, float b, float t) { return a + t * (b - a); };
  InkAndPaper l;
  l.ink = lerp(lerp(top[x0].ink, top[x1].ink, tx), lerp(bottom[x0].ink, bottom[x1].ink, tx), ty);
  l.paper = lerp(lerp(top[x0].paper, top[x1].paper, tx),
                 lerp(bottom[x0].paper, bottom[x1].paper, tx), ty);
  return l;
}
