// Where the quilvex plug-in's run stopped when it left a frame as it came,
// as far as its files in the current directory show it.
#pragma once

#include <cstdint>

#include "host_image.h"

// What a file looked like at one moment: enough to tell whether anyone wrote,
// replaced or removed it since.
struct FileMark {
  bool present = false;
  std::uint64_t size = 0;
  std::uint64_t writeTime = 0;  // in the system's own units
  bool operator==(const FileMark&) const = default;
};

FileMark MarkFile(const char* path);

struct PluginFileMarks {
  FileMark input;
  FileMark output;
};

// The tracer's input and output files, taken just before the frame call.
PluginFileMarks MarkPluginFiles();

// In the order of the run's steps.
enum class StopReason {
  kInputNotWritten,    // run lock not taken, or the input could not be opened
  kInputWrong,         // written, but it does not hold this frame
  kEarlierOutputKept,  // the earlier frame's output could not be removed
  kNoOutput,           // tracer not found, not started, or failed
  kNoOutputAfterWait,  // the same, after the whole wait: most likely the time-out
  kOutputUnreadable,   // a file the import refuses
  kOutputRefused,      // a readable greymap, yet refused: the tracer's exit status
};

// Looks at the files now, against `before`. `frame` is the picture handed
// over; `milliseconds` the call's time; the maximum size is the buffers'.
StopReason FindStopReason(const PluginFileMarks& before, const HostImage& frame,
                          double milliseconds, int maxWidth, int maxHeight);

// A short word for the report, and a line for people.
const char* StopReasonName(StopReason reason);
const char* StopReasonText(StopReason reason);
