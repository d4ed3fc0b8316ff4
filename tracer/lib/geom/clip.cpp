#include "geom/clip.h"

#include <cmath>

ConvexPolygon PixelSquare(int px, int py) {
  ConvexPolygon q;
  q.at[0] = {static_cast<double>(px), static_cast<double>(py)};
  q.at[1] = {px + 1.0, static_cast<double>(py)};
  q.at[2] = {px + 1.0, py + 1.0};
  q.at[3] = {static_cast<double>(px), py + 1.0};
  q.count = 4;
  return q;
}

double ClipInPlace(ConvexPolygon& poly, Point at, Point dir, double side) {
  ConvexPolygon out;
  FanArea area;
  ClipCorners(poly, at, dir, side, [&](Point q) {
    if (out.count < ConvexPolygon::kMost) out.at[out.count++] = q;
    area.Add(q);
  });
  poly = out;
  return 0.5 * area.twice;
}

double ClippedArea(const ConvexPolygon& poly, Point at, Point dir, double side) {
  FanArea area;
  ClipCorners(poly, at, dir, side, [&](Point q) { area.Add(q); });
  return 0.5 * area.twice;
}

double WedgeIn(int x, int y, Point from, Point v, Point to, double side) {
  ConvexPolygon piece = PixelSquare(x, y);
  ClipInPlace(piece, from, v - from, side);
  ClipInPlace(piece, v, to - v, side);
  // Summed by the shoelace rather than the fan, as the corner pulls were
  // tuned with; the two differ in the last bits.
  double twice = 0;
  for (int i = 0; i + 1 < piece.count; ++i) twice += Cross(piece.at[i], piece.at[i + 1]);
  if (piece.count > 0) twice += Cross(piece.at[piece.count - 1], piece.at[0]);
  return 0.5 * std::fabs(twice);
}
