/*
 * Works out where a run broke off by comparing file marks from before and after the frame call.
 * MarkPluginFiles has to be called before the frame call; FindStopReason then takes a second set
 * and tests the steps in the order of the run, answering with the first that did not complete. A
 * later test relies on the earlier ones having passed. Where marks are not enough the contents are
 * read: the input is compared with the frame pixel by pixel, and the output is given to the
 * import.
 */
#include "stop_reason.h"

#include <cstddef>
#include <cstdio>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/stat.h>
#endif

#include "pixel_conversion.h"
#include "trace/trace_import.h"
#include "trace/tracer_contract.h"

namespace {

// The wait's end as the host's clock sees it; a run that fails on its own
// ends long before.
constexpr double kWaitSlackMilliseconds = 100;

// A BMP's 14-byte file header plus its 40-byte info header.
constexpr std::size_t kBmpHeaderBytes = 54;

// Reads little-endian. The top byte is widened before its shift, as 0x80 << 24 does not fit an
// int. The caller must make sure that at + 3 lies inside the vector.
std::uint32_t Le32(const std::vector<unsigned char>& bytes, std::size_t at) {
  return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 |
         static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

// At most `limit` bytes: a longer file is no frame of this size anyway.
std::vector<unsigned char> ReadUpTo(const char* path, std::size_t limit) {
  std::vector<unsigned char> bytes;
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return bytes;
  bytes.resize(limit);
  // Cut to what was read. A file that cannot be opened gives an empty vector, which
  // InputHoldsFrame refuses by its size.
  bytes.resize(std::fread(bytes.data(), 1, limit, file));
  std::fclose(file);
  return bytes;
}

// The export's 32-bit BMP of exactly this frame: size, depth and every pixel,
// rows bottom-up, blue green red and a zero byte each.
bool InputHoldsFrame(const HostImage& frame) {
  const std::size_t pixelBytes = static_cast<std::size_t>(frame.width) * frame.height * 4;
  // Asks for one byte too many so that a longer file shows: a 2 by 2 frame needs 54 + 16 = 70
  // bytes, and 71 means something follows.
  const std::vector<unsigned char> bmp =
      ReadUpTo(kTracerInputFile, kBmpHeaderBytes + pixelBytes + 1);
  if (bmp.size() != kBmpHeaderBytes + pixelBytes || bmp[0] != 'B' || bmp[1] != 'M') return false;
  const std::uint32_t offset = Le32(bmp, 10);
  // A top-down file stores a negative height and fails here, so the loop below can count on
  // bottom-up rows.
  if (offset != kBmpHeaderBytes || Le32(bmp, 18) != static_cast<std::uint32_t>(frame.width) ||
      Le32(bmp, 22) != static_cast<std::uint32_t>(frame.height) || (bmp[28] | bmp[29] << 8) != 32) {
    return false;
  }
  // One pointer runs through all rows without skips, as rows of 4-byte pixels need no padding.
  const unsigned char* pixel = bmp.data() + offset;
  for (int row = frame.height - 1; row >= 0; --row) {
    for (int x = 0; x < frame.width; ++x, pixel += 4) {
      const Rgb rgb = RgbFromYc(frame.pixels[static_cast<std::size_t>(row) * frame.width + x]);
      if (pixel[0] != rgb.b || pixel[1] != rgb.g || pixel[2] != rgb.r || pixel[3] != 0) {
        return false;
      }
    }
  }
  return true;
}

// Asks the plug-in's own import, so "readable" means what it means there.
bool ImportTakesOutput(int maxWidth, int maxHeight) {
  // Tested first, because a negative size would become a huge size_t. The buffer is scratch space
  // for the import: the picture is dropped and only the answer counts.
  if (maxWidth < 1 || maxHeight < 1) return false;
  std::vector<YcPixel> spare(static_cast<std::size_t>(maxWidth) * maxHeight);
  FrameRequest request{};
  return ReadTracerOutput(spare.data(), &request, maxWidth, maxHeight) == 1;
}

}  // namespace

// A file that cannot be queried gives the default mark, so two marks of an absent file compare
// equal.
FileMark MarkFile(const char* path) {
  FileMark mark;
#if defined(_WIN32)
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExA(path, GetFileExInfoStandard, &data)) return mark;
  mark.size = static_cast<std::uint64_t>(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
  mark.writeTime = static_cast<std::uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32 |
                   data.ftLastWriteTime.dwLowDateTime;
#else
  struct stat status;
  if (stat(path, &status) != 0) return mark;
  mark.size = static_cast<std::uint64_t>(status.st_size);
  mark.writeTime = static_cast<std::uint64_t>(status.st_mtim.tv_sec) * 1000000000u +
                   static_cast<std::uint64_t>(status.st_mtim.tv_nsec);
#endif
  mark.present = true;
  return mark;
}

PluginFileMarks MarkPluginFiles() {
  return PluginFileMarks{MarkFile(kTracerInputFile), MarkFile(kTracerOutputFile)};
}

StopReason FindStopReason(const PluginFileMarks& before, const HostImage& frame,
                          double milliseconds, int maxWidth, int maxHeight) {
  const PluginFileMarks now = MarkPluginFiles();
  if (now.input == before.input) return StopReason::kInputNotWritten;
  if (!InputHoldsFrame(frame)) return StopReason::kInputWrong;
  // Without the test for present, an output absent both times would compare equal and be reported
  // as kept.
  if (before.output.present && now.output == before.output) {
    return StopReason::kEarlierOutputKept;
  }
  if (!now.output.present) {
    // The slack lets a call that ends 60 ms short of the full wait still count as having waited.
    return milliseconds >= kTracerWaitMilliseconds - kWaitSlackMilliseconds
               ? StopReason::kNoOutputAfterWait
               : StopReason::kNoOutput;
  }
  if (!ImportTakesOutput(maxWidth, maxHeight)) return StopReason::kOutputUnreadable;
  return StopReason::kOutputRefused;
}

// FormatFrameReport writes these words into the JSON. With no default case a compiler can warn
// when a new reason lacks its word; a value outside the enum ends at "unknown".
const char* StopReasonName(StopReason reason) {
  switch (reason) {
    case StopReason::kInputNotWritten:
      return "input-not-written";
    case StopReason::kInputWrong:
      return "input-wrong";
    case StopReason::kEarlierOutputKept:
      return "earlier-output-kept";
    case StopReason::kNoOutput:
      return "no-output";
    case StopReason::kNoOutputAfterWait:
      return "no-output-after-wait";
    case StopReason::kOutputUnreadable:
      return "output-unreadable";
    case StopReason::kOutputRefused:
      return "output-refused";
  }
  return "unknown";
}

// Several texts list possible causes, since the files show where the run stopped but not why. A
// new reason needs a case here too.
const char* StopReasonText(StopReason reason) {
  switch (reason) {
    case StopReason::kInputNotWritten:
      return "the input file was not written (the run lock was not taken, or the export could "
             "not open the file)";
    case StopReason::kInputWrong:
      return "the input file was written but does not hold this frame (the export failed while "
             "writing)";
    case StopReason::kEarlierOutputKept:
      return "the earlier frame's output is still there (it could not be removed)";
    case StopReason::kNoOutput:
      return "no output (the tracer was not found, could not start, or failed)";
    case StopReason::kNoOutputAfterWait:
      return "no output after the whole wait (the tracer was most likely stopped at the "
             "time-out)";
    case StopReason::kOutputUnreadable:
      return "the output is no greymap the import reads";
    case StopReason::kOutputRefused:
      return "the output is a readable greymap, yet refused (the tracer ended with a failure "
             "status, or past the wait)";
  }
  return "unknown";
}
