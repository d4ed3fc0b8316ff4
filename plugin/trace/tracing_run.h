// One tracing run per frame: the frame callback and the run it drives.
#pragma once

#include <cstddef>

#include "host/records.h"

inline constexpr std::size_t kCommandLineSize = 2048;
inline constexpr std::size_t kTitleSize = 256;

// The frame callback: runs TraceFrame and, while the host previews, shows
// the run's time in the settings window's title. 1 when the request holds
// the traced frame, 0 when it is exactly as it came. Never throws.
int QUILVEX_CDECL ProcessFrame(FilterTable* table, FrameRequest* request) noexcept;

// Exports the frame, runs the tracer and imports its rendering. 1 when the
// edit and spare images have been exchanged; 0 leaves the request as it came.
// Only a rendering that this run's tracer finished, with exit status 0,
// replaces the frame.
int TraceFrame(FilterTable* table, FrameRequest* request);

// The tracer's command line for the four trackbar values, into a buffer of
// kCommandLineSize bytes.
void FormatCommandLine(char* buffer, int scale, int turdsize, int alphamax, int tolerance);
