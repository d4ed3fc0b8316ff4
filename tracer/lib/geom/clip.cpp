#include "geom/clip.h"

#include <cmath>

double WedgeIn(int x, int y, Point from, Point v, Point to, double side) {
  ConvexPolygon half, piece;
  Clip(PixelSquare(x, y), from, v - from, side, half);
  Clip(half, v, to - v, side, piece);
  // Summed by the shoelace rather than the fan, as the corner pulls were
  // tuned with; the two differ in the last bits.
  double twice = 0;
  for (int i = 0; i + 1 < piece.count; ++i) twice += Cross(piece.at[i], piece.at[i + 1]);
  if (piece.count > 0) twice += Cross(piece.at[piece.count - 1], piece.at[0]);
  return 0.5 * std::fabs(twice);
}
