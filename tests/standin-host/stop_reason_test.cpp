/*
 * Recreates in a folder what a stopped frame call can leave behind, and checks which StopReason
 * FindStopReason draws from it. Each case prepares the folder, takes marks with MarkPluginFiles,
 * makes the call's changes and then asks for the reason. The marks must be taken between the two
 * steps, since they are what tells an earlier file from a new one.
 */
#include "stop_reason.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "../plugin/platform/scratch.h"
#include "trace/frame_export.h"
#include "trace/tracer_contract.h"

namespace {

// The seed shifts y and cr but not the size, so Frame(7) and Frame(900) export inputs of the same
// dimensions with different pixels.
HostImage Frame(int seed) {
  HostImage frame{3, 2, {}};
  for (int i = 0; i < 6; ++i) {
    frame.pixels.push_back(YcPixel{static_cast<std::int16_t>(500 * i + seed),
                                   static_cast<std::int16_t>(100 * i - 300),
                                   static_cast<std::int16_t>(seed - 80 * i)});
  }
  return frame;
}

// The input as the plug-in's own export writes it.
void Export(const HostImage& frame) {
  ASSERT_EQ(WriteTracerInput(frame.pixels.data(), frame.width, frame.height, frame.width), 1);
}

void WriteText(const char* name, const std::string& bytes) {
  // Binary mode, so that the newlines in a greymap header reach the file unchanged on Windows.
  std::FILE* const file = std::fopen(name, "wb");
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
  ASSERT_EQ(std::fclose(file), 0);
}

void Remove(const char* name) { std::filesystem::remove(name); }

TEST(StopReasonTest, NamesTheStepTheFilesShow) {
  const HostImage frame = Frame(7);
  const auto exportFrame = [&] { Export(frame); };
  const auto nothing = [] {};
  const auto earlierFrame = [] { Export(Frame(900)); };
  const auto earlierOutput = [] { WriteGreymap(kTracerOutputFile, 3, 2, 40); };
  struct Case {
    const char* name;
    std::function<void()> before;  // what the folder held before the call
    std::function<void()> during;  // what the call left changed
    double milliseconds;
    StopReason expected;
  };
  // The input is judged before the output: a missing output is reported only once the input is
  // right. With a right input and no output, 25 ms gives kNoOutput and 10004 ms gives
  // kNoOutputAfterWait.
  const Case cases[] = {
      {"nothing ever written", nothing, nothing, 25, StopReason::kInputNotWritten},
      {"earlier frame's input untouched",
       [&] {
         earlierFrame();
         earlierOutput();
       },
       nothing, 25, StopReason::kInputNotWritten},
      {"input cut short", nothing,
       [&] {
         // The file is written anew and then shortened, so the answer must be that it is wrong,
         // not that it was never written.
         exportFrame();
         std::filesystem::resize_file(kTracerInputFile, 60);
       },
       25, StopReason::kInputWrong},
      {"input of another frame", nothing, earlierFrame, 25, StopReason::kInputWrong},
      {"input with a longer tail", nothing,
       [&] {
         // The export is complete and one zero byte is added, so comparing just the expected
         // length would miss the difference.
         exportFrame();
         std::FILE* const file = std::fopen(kTracerInputFile, "ab");
         std::fputc(0, file);
         std::fclose(file);
       },
       25, StopReason::kInputWrong},
      {"earlier output not removed", earlierOutput, exportFrame, 25,
       StopReason::kEarlierOutputKept},
      {"earlier output removed, none new", earlierOutput,
       [&] {
         exportFrame();
         Remove(kTracerOutputFile);
       },
       25, StopReason::kNoOutput},
      {"no output at the wait's end", nothing, exportFrame, 10004, StopReason::kNoOutputAfterWait},
      {"output of another kind", nothing,
       [&] {
         exportFrame();
         WriteText(kTracerOutputFile, "P6\n3 2 255\n");
       },
       25, StopReason::kOutputUnreadable},
      {"output cut short", nothing,
       [&] {
         exportFrame();
         // A 3x2 greymap needs 6 bytes after its header, and here 5 follow.
         WriteText(kTracerOutputFile, "P5\n3 2 255\n12345");
       },
       25, StopReason::kOutputUnreadable},
      {"earlier output replaced by a readable one", earlierOutput,
       [&] {
         exportFrame();
         // Unlike the case of the output that was kept, the old file goes away before a new one of
         // another size takes its place.
         Remove(kTracerOutputFile);
         WriteGreymap(kTracerOutputFile, 6, 4, 200);
       },
       25, StopReason::kOutputRefused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Made inside the loop, so files of one case can't be seen by the next.
    const ScratchDirectory scratch;
    c.before();
    const PluginFileMarks before = MarkPluginFiles();
    c.during();
    EXPECT_EQ(FindStopReason(before, frame, c.milliseconds, 4, 4), c.expected);
  }
}

}  // namespace
