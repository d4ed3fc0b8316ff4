// The filter's four trackbars: the one place their names, defaults and
// ranges are written. The filter table is made from it and the tracing run
// reads by its names; the readmes and scripts/trace-video, which cannot
// include it, are checked against it by a test.
#pragma once

#include <iterator>

struct TrackbarSetting {
  const char* name;
  int initial;  // the value the host starts with
  int minimum;
  int maximum;
};

// In the host's order, which is also the order of the tracer's options.
inline constexpr TrackbarSetting kTrackbarSettings[] = {
    {"scale", 100, 1, 1000},   // rendering size x0.01
    {"turdsize", 2, 0, 100},   // specks of up to this many pixels dropped
    {"alphamax", 10, 0, 100},  // corner threshold x0.1
    {"tolerance", 2, 0, 100},  // curve-joining tolerance x0.1
};
inline constexpr int kTrackbarCount = static_cast<int>(std::size(kTrackbarSettings));

enum TrackbarPosition : int {
  kScaleTrackbar,
  kTurdsizeTrackbar,
  kAlphamaxTrackbar,
  kToleranceTrackbar
};
