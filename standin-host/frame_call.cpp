/*
 * Runs one picture through the filter's frame callback and judges what came back. CallFrame copies
 * the input into the edit buffer, builds the request, times the callback, fills the report and
 * copies the resulting edit image out. The report is filled before the request is judged, so a
 * refused frame still has its measurements. AllocateFrameBuffers must have run first, with a size
 * at least as large as the input, because the copy in does not check this.
 */
#include "frame_call.h"

#include <algorithm>
#include <cstring>

#include "ansi_text.h"
#include "settings_window.h"
#include "stop_reason.h"

namespace {

// Counts pixels, not bytes; a count of zero compares equal.
bool SamePixels(const YcPixel* a, const YcPixel* b, size_t count) {
  return std::memcmp(a, b, count * sizeof(YcPixel)) == 0;
}

// The buffer's rows are `stride` pixels apart, the image's are packed. With stride 8 and width 6,
// row 2 compares buffer pixels 16 to 21 with image pixels 12 to 17; what lies right of the image
// is ignored.
bool HoldsImage(const std::vector<YcPixel>& buffer, int stride, const HostImage& image) {
  for (int row = 0; row < image.height; ++row) {
    if (!SamePixels(buffer.data() + static_cast<size_t>(row) * stride,
                    image.pixels.data() + static_cast<size_t>(row) * image.width, image.width)) {
      return false;
    }
  }
  return true;
}

// The frequency is in ticks per second: 50,000 ticks at 10,000,000 per second give 5 ms.
double Milliseconds(LARGE_INTEGER from, LARGE_INTEGER to) {
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  return 1000.0 * static_cast<double>(to.QuadPart - from.QuadPart) /
         static_cast<double>(frequency.QuadPart);
}

}  // namespace

void AllocateFrameBuffers(int maxWidth, int maxHeight, FrameBuffers* buffers) {
  const size_t count = static_cast<size_t>(maxWidth) * maxHeight;
  buffers->maxWidth = maxWidth;
  buffers->maxHeight = maxHeight;
  buffers->first.assign(count, YcPixel{0, 0, 0});
  buffers->second.assign(count, YcPixel{0, 0, 0});
  // Sized only, since CallFrame overwrites it before each callback.
  buffers->spareBefore.resize(count);
}

bool CallFrame(const FrameCall& call, const HostImage& input, FrameBuffers* buffers,
               FrameReport* report, HostImage* output, std::string* error) {
  const int stride = buffers->maxWidth;
  for (int row = 0; row < input.height; ++row) {
    std::copy_n(input.pixels.data() + static_cast<size_t>(row) * input.width, input.width,
                buffers->first.data() + static_cast<size_t>(row) * stride);
  }
  // Kept so that a write to the spare image can be noticed after the call.
  buffers->spareBefore = buffers->second;

  FrameRequest request{};
  request.editImage = buffers->first.data();
  request.spareImage = buffers->second.data();
  request.width = input.width;
  request.height = input.height;
  request.maxWidth = buffers->maxWidth;
  request.maxHeight = buffers->maxHeight;
  request.frame = call.frame;
  request.frameCount = call.frameCount;
  request.originalWidth = input.width;
  request.originalHeight = input.height;
  request.edit = &call.state->edit;
  const FrameRequest before = request;

  // Reset for each frame, so the counts cover this callback alone.
  call.state->savingQueries = 0;
  call.state->foreignQueries = 0;
  // Taken before the clock starts, so its cost stays out of the frame's time.
  const PluginFileMarks filesBefore = MarkPluginFiles();
  LARGE_INTEGER start, end;
  QueryPerformanceCounter(&start);
  const int answer = call.table->frameCallback(call.table, &request);
  QueryPerformanceCounter(&end);

  report->frame = call.frame;
  report->answer = answer;
  report->milliseconds = Milliseconds(start, end);
  report->title = Utf8FromAnsi(ReadWindowTitle(call.window));
  report->width = request.width;
  report->height = request.height;
  report->savingQueries = call.state->savingQueries;
  report->exchanged =
      request.editImage == before.spareImage && request.spareImage == before.editImage;
  // An exchange swaps the request's pointers, not the vectors, so `first` is still the buffer that
  // held the input.
  report->formerEditIntact = HoldsImage(buffers->first, stride, input);
  report->requestAsCame =
      std::memcmp(&request, &before, sizeof request) == 0 && report->formerEditIntact &&
      SamePixels(buffers->second.data(), buffers->spareBefore.data(), buffers->second.size());
  if (answer != 1) {
    report->stopped = FindStopReason(filesBefore, input, report->milliseconds, buffers->maxWidth,
                                     buffers->maxHeight);
  }

  if (call.state->foreignQueries != 0) {
    *error = "the filter asked the saving query with an edit handle not ours";
    return false;
  }
  // Only both pointers kept or both swapped is accepted; two pointers to the same buffer are
  // refused.
  const bool unmoved =
      request.editImage == before.editImage && request.spareImage == before.spareImage;
  if (!unmoved && !report->exchanged) {
    *error = "the filter left image pointers that are not the host's buffers";
    return false;
  }
  // These bounds keep the row copies below inside the buffers.
  if (request.width < 1 || request.height < 1 || request.width > buffers->maxWidth ||
      request.height > buffers->maxHeight) {
    *error = "the filter left a " + std::to_string(request.width) + "x" +
             std::to_string(request.height) + " frame in " + std::to_string(buffers->maxWidth) +
             "x" + std::to_string(buffers->maxHeight) + " buffers";
    return false;
  }
  const std::vector<YcPixel>& shown = report->exchanged ? buffers->second : buffers->first;
  output->width = request.width;
  output->height = request.height;
  output->pixels.resize(static_cast<size_t>(request.width) * request.height);
  for (int row = 0; row < request.height; ++row) {
    std::copy_n(shown.data() + static_cast<size_t>(row) * stride, request.width,
                output->pixels.data() + static_cast<size_t>(row) * request.width);
  }
  // The host keeps its buffers in their roles: the next frame goes to `first`.
  if (report->exchanged) buffers->first.swap(buffers->second);
  return true;
}
