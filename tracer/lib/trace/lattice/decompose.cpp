#include "trace/lattice/decompose.h"

#include <algorithm>
#include <bit>

#include "parallel/worker_pool.h"

namespace {

// Directions in clockwise order on a y-down screen: right, down, left, up.
constexpr int kDx[4] = {1, 0, -1, 0};
constexpr int kDy[4] = {0, 1, 0, -1};

// Offsets from a lattice point to the pixels ahead of a walk in direction d:
// ahead-right and ahead-left. Floor of (d +- normal) / 2 per component.
constexpr int kAheadRightX[4] = {0, -1, -1, 0};
constexpr int kAheadRightY[4] = {0, 0, -1, -1};
constexpr int kAheadLeftX[4] = {0, 0, -1, -1};
constexpr int kAheadLeftY[4] = {-1, 0, 0, -1};

inline bool Pixel(const Bitmap& b, int x, int y) {
  if (static_cast<unsigned>(x) >= static_cast<unsigned>(b.width) ||
      static_cast<unsigned>(y) >= static_cast<unsigned>(b.height))
    return false;
  return (b.words[static_cast<std::size_t>(y) * b.wordsPerRow + (x >> 6)] >> (x & 63)) & 1u;
}

// Foreground count minus background count of `original` over the square
// ring of pixels [x - r, x + r) x [y - r, y + r) less its inner square.
int RingBalance(const Bitmap& original, int x, int y, int r) {
  int balance = 0;
  for (int i = -r; i < r; ++i) {
    balance += Pixel(original, x + i, y - r) ? 1 : -1;
    balance += Pixel(original, x + i, y + r - 1) ? 1 : -1;
  }
  for (int j = -r + 1; j < r - 1; ++j) {
    balance += Pixel(original, x - r, y + j) ? 1 : -1;
    balance += Pixel(original, x + r - 1, y + j) ? 1 : -1;
  }
  return balance;
}

// Whether the walk at an ambiguous corner turns left, keeping the two
// diagonal foreground pixels (in the current bitmap) connected.
bool KeepsForegroundConnected(TurnPolicy policy, const Bitmap& original, int x, int y, bool outer) {
  switch (policy) {
    case TurnPolicy::Left:
      return true;
    case TurnPolicy::Right:
      return false;
    case TurnPolicy::Black:
      return outer;
    case TurnPolicy::White:
      return !outer;
    case TurnPolicy::Minority:
    case TurnPolicy::Majority: {
      // Decided on the original picture so that every path meeting this
      // corner makes the same choice. Ties at every radius keep black joined.
      int balance = 0;
      bool blackJoined = true;
      for (int r = 2; r <= 4; ++r) {
        balance += RingBalance(original, x, y, r);
        if (balance != 0) {
          const bool blackIsMinority = balance < 0;
          blackJoined = (policy == TurnPolicy::Minority) == blackIsMinority;
          break;
        }
      }
      return blackJoined == outer;
    }
  }
  return outer;
}

// Flips pixels [a, b) of one row.
inline void XorSpan(Bitmap& b, int row, int a, int c) {
  if (a == c) return;
  if (a > c) std::swap(a, c);
  std::uint64_t* words = b.words.data() + static_cast<std::size_t>(row) * b.wordsPerRow;
  const int wa = a >> 6;
  const int wc = (c - 1) >> 6;
  const std::uint64_t first = ~std::uint64_t{0} << (a & 63);
  const std::uint64_t last = ~std::uint64_t{0} >> (63 - ((c - 1) & 63));
  if (wa == wc) {
    words[wa] ^= first & last;
    return;
  }
  words[wa] ^= first;
  for (int w = wa + 1; w < wc; ++w) words[w] = ~words[w];
  words[wc] ^= last;
}

// Walks the boundary from the top-left corner of foreground pixel (x0, y0)
// with foreground on the right, appending its points. Returns the enclosed
// pixel count (the walk's shoelace area, always positive).
std::int64_t WalkBoundary(const Bitmap& current, const Bitmap& original, int x0, int y0,
                          TurnPolicy policy, bool outer, std::vector<LatticePoint>& points) {
  int x = x0;
  int y = y0;
  int dir = 0;
  std::int64_t area = 0;
  for (;;) {
    points.push_back(LatticePoint{x, y});
    x += kDx[dir];
    y += kDy[dir];
    area += static_cast<std::int64_t>(x) * kDy[dir];
    if (x == x0 && y == y0) break;
    const bool right = Pixel(current, x + kAheadRightX[dir], y + kAheadRightY[dir]);
    const bool left = Pixel(current, x + kAheadLeftX[dir], y + kAheadLeftY[dir]);
    if (left && !right) {
      dir = KeepsForegroundConnected(policy, original, x, y, outer) ? (dir + 3) & 3 : (dir + 1) & 3;
    } else if (left) {
      dir = (dir + 3) & 3;
    } else if (!right) {
      dir = (dir + 1) & 3;
    }
  }
  return area;
}

// Inverts every pixel inside the path: each vertical step flips its row
// between the step and the start column, which leaves exactly the inside
// flipped an odd number of times.
void InvertInside(Bitmap& bitmap, const LatticePoint* p, std::size_t n) {
  const int x0 = p[0].x;
  for (std::size_t k = 0; k < n; ++k) {
    const LatticePoint& a = p[k];
    const LatticePoint& b = p[k + 1 == n ? 0 : k + 1];
    if (a.x != b.x) continue;
    XorSpan(bitmap, std::min(a.y, b.y), a.x, x0);
  }
}

// Finds the first foreground pixel at or after (x, y) in reading order.
bool NextForeground(const Bitmap& b, int& x, int& y) {
  const int wpr = b.wordsPerRow;
  for (int row = y; row < b.height; ++row) {
    const std::uint64_t* words = b.words.data() + static_cast<std::size_t>(row) * wpr;
    int w = row == y ? x >> 6 : 0;
    std::uint64_t mask = row == y ? ~std::uint64_t{0} << (x & 63) : ~std::uint64_t{0};
    for (; w < wpr; ++w, mask = ~std::uint64_t{0}) {
      const std::uint64_t bits = words[w] & mask;
      if (bits) {
        x = w * 64 + std::countr_zero(bits);
        y = row;
        return true;
      }
    }
  }
  return false;
}

struct RowEdge {
  std::int32_t x;
  std::int32_t code;  // path * 2 + 1 when the path's inside lies to the right
};

// The vertical edges of the rows that hold a path's start: those of row r
// are edges[rowOffset[r], rowOffset[r + 1]).
struct RowEdges {
  std::vector<std::uint8_t> rowHasStart;
  std::vector<std::size_t> rowOffset;
  std::vector<RowEdge> edges;
};

RowEdges ListRowEdges(const Decomposition& d, int height) {
  RowEdges rows;
  rows.rowHasStart.assign(static_cast<std::size_t>(height), 0);
  for (const LatticePath& path : d.paths) rows.rowHasStart[d.points[path.first].y] = 1;

  rows.rowOffset.assign(static_cast<std::size_t>(height) + 1, 0);
  for (const LatticePath& path : d.paths) {
    const LatticePoint* p = d.points.data() + path.first;
    const std::size_t n = static_cast<std::size_t>(path.length);
    for (std::size_t k = 0; k < n; ++k) {
      const LatticePoint& a = p[k];
      const LatticePoint& b = p[k + 1 == n ? 0 : k + 1];
      if (a.x != b.x) continue;
      const int row = std::min(a.y, b.y);
      rows.rowOffset[row + 1] += rows.rowHasStart[row];
    }
  }
  for (int row = 0; row < height; ++row) rows.rowOffset[row + 1] += rows.rowOffset[row];
  rows.edges.resize(rows.rowOffset[height]);
  std::vector<std::size_t> fill(rows.rowOffset.begin(), rows.rowOffset.end() - 1);
  for (std::size_t i = 0; i < d.paths.size(); ++i) {
    const LatticePath& path = d.paths[i];
    const LatticePoint* p = d.points.data() + path.first;
    const std::size_t n = static_cast<std::size_t>(path.length);
    for (std::size_t k = 0; k < n; ++k) {
      const LatticePoint& a = p[k];
      const LatticePoint& b = p[k + 1 == n ? 0 : k + 1];
      if (a.x != b.x) continue;
      const int row = std::min(a.y, b.y);
      if (!rows.rowHasStart[row]) continue;
      const bool up = b.y < a.y;
      rows.edges[fill[row]++] = RowEdge{a.x, static_cast<std::int32_t>(i * 2 + (up ? 1 : 0))};
    }
  }
  return rows;
}

// Per path, the code + 1 of the nearest edge left of its start on its row,
// 0 for none. The rows are swept in parallel chunks.
std::vector<std::int32_t> NearestEdgesLeft(const Decomposition& d, const RowEdges& rows, int width,
                                           int height, int threads) {
  const std::size_t count = d.paths.size();
  // Starts of one row are consecutive paths in increasing x.
  std::vector<std::size_t> firstOfRow(static_cast<std::size_t>(height) + 1, count);
  for (std::size_t i = count; i-- > 0;) firstOfRow[d.points[d.paths[i].first].y] = i;
  for (int row = height; row-- > 0;)
    if (firstOfRow[row] == count) firstOfRow[row] = firstOfRow[row + 1];

  std::vector<std::int32_t> reference(count, 0);
  // One row buffer per chunk, had before the workers start (they must not
  // throw), and no more of them than fit in a few MiB on very wide pictures.
  const std::int64_t affordable = std::max<std::int64_t>(1, (4 << 20) / (std::int64_t{width} + 1));
  const int chunks = static_cast<int>(
      std::max<std::int64_t>(1, std::min<std::int64_t>({height, threads * 4, affordable})));
  std::vector<std::vector<std::int32_t>> rowBuffers(static_cast<std::size_t>(chunks));
  for (auto& at : rowBuffers) at.assign(static_cast<std::size_t>(width) + 1, 0);
  ParallelFor(chunks, threads, [&](int chunk) {
    const int rowBegin = static_cast<int>(static_cast<std::int64_t>(height) * chunk / chunks);
    const int rowEnd = static_cast<int>(static_cast<std::int64_t>(height) * (chunk + 1) / chunks);
    std::vector<std::int32_t>& at = rowBuffers[chunk];
    for (int row = rowBegin; row < rowEnd; ++row) {
      if (!rows.rowHasStart[row]) continue;
      for (std::size_t e = rows.rowOffset[row]; e < rows.rowOffset[row + 1]; ++e)
        at[rows.edges[e].x] = rows.edges[e].code + 1;
      std::int32_t last = 0;
      int x = 0;
      for (std::size_t i = firstOfRow[row]; i < count && d.points[d.paths[i].first].y == row; ++i) {
        const int x0 = d.points[d.paths[i].first].x;
        for (; x < x0; ++x)
          if (at[x]) last = at[x];
        reference[i] = last;
      }
      for (std::size_t e = rows.rowOffset[row]; e < rows.rowOffset[row + 1]; ++e)
        at[rows.edges[e].x] = 0;
    }
  });
  return reference;
}

// Parent of each path: the nearest vertical edge left of a path's start, on
// the start's row, belongs either to the enclosing path (its inside lies to
// the right) or to a sibling whose parent is shared. Paths were walked with
// their inside on the right, so upward steps are left boundaries.
void LinkParents(const Decomposition& d, int width, int height, int threads,
                 std::vector<std::int32_t>& parent) {
  const std::size_t count = d.paths.size();
  parent.assign(count, -1);
  if (count == 0) return;
  const RowEdges rows = ListRowEdges(d, height);
  const std::vector<std::int32_t> reference = NearestEdgesLeft(d, rows, width, height, threads);
  for (std::size_t i = 0; i < count; ++i) {
    if (reference[i] == 0) continue;
    const std::int32_t code = reference[i] - 1;
    const std::int32_t other = code >> 1;
    parent[i] = (code & 1) ? other : parent[other];
  }
}

}  // namespace

Decomposition Decompose(Bitmap& bitmap, int turdsize, TurnPolicy policy, int threads) {
  Decomposition d;
  if (bitmap.width <= 0 || bitmap.height <= 0) return d;
  const Bitmap original = bitmap;
  int x = 0;
  int y = 0;
  while (NextForeground(bitmap, x, y)) {
    const bool outer = Pixel(original, x, y);
    const std::size_t first = d.points.size();
    const std::int64_t area = WalkBoundary(bitmap, original, x, y, policy, outer, d.points);
    const std::size_t n = d.points.size() - first;
    InvertInside(bitmap, d.points.data() + first, n);
    if (area <= turdsize) {
      d.points.resize(first);
      continue;
    }
    LatticePath path;
    path.first = first;
    path.length = static_cast<std::int32_t>(n);
    path.sign = outer ? 1 : -1;
    path.area = area;
    d.paths.push_back(path);
  }

  std::vector<std::int32_t> parent;
  LinkParents(d, bitmap.width, bitmap.height, threads, parent);
  for (std::size_t i = 0; i < d.paths.size(); ++i) {
    LatticePath& path = d.paths[i];
    path.parent = parent[i];
    // Holes run the other way round, so that filling by the nonzero rule
    // leaves them empty. The start point stays first.
    if (path.sign < 0)
      std::reverse(d.points.begin() + static_cast<std::ptrdiff_t>(path.first) + 1,
                   d.points.begin() + static_cast<std::ptrdiff_t>(path.first + path.length));
  }
  return d;
}
