/*
 * Drives ProcessFrame and TraceFrame through a faked platform, with the two exchange files written
 * to disk. It checks what a caller can see: the answer, the request, both buffers, the files and
 * the calls the fake has recorded. The fixture builds a request over two images and keeps byte
 * copies of all three, so that a test can show a failed run changed nothing. A function in onStart
 * plays the tracer by writing the greymap that the run then imports. The fake is one object shared
 * through Fake(), so a test that resets it midway must set the module path and the tracer's file
 * again.
 */
#include "trace/tracing_run.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include "../platform/scratch.h"
#include "host/filter_table.h"
#include "host/trackbar.h"
#include "platform/fake.h"
#include "trace/tracer_contract.h"

namespace {

using platform::Fake;
using platform::WaitResult;
using ::testing::Contains;
using ::testing::ElementsAre;

// In the same folder as the aviutl.exe that the fake names for the null module, which is where the
// run has to find it.
constexpr char kTracerPath[] = "C:\\Program Files\\AviUtl\\quilvex.exe";
// Also the row stride of both buffers, whatever width the request has: column 2 of row 1 is at
// index 10.
constexpr int kMaxWidth = 8;
constexpr int kMaxHeight = 6;
constexpr int kPixels = kMaxWidth * kMaxHeight;

int gWindow;  // its address stands for the settings window
int gEdit;    // and this one for the host's edit handle

// The host's side of one frame: its table entries, its two buffers and the
// request, with a copy of everything to compare against afterwards.
class TracingRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::ResetFake();
    Fake().moduleFiles[nullptr] = "C:\\Program Files\\AviUtl\\aviutl.exe";
    Fake().existingFiles = {kTracerPath};

    table_ = *GetFilterTable();
    // Copies kTrackbarCount values, so the table's defaults must hold at least that many.
    std::memcpy(values_, table_.trackDefaults, sizeof values_);
    table_.trackValues = values_;
    services_.isSaving = platform::FakeIsSaving;
    table_.services = &services_;
    table_.window = &gWindow;

    // Every edit pixel differs from the others and from the spare's -1 filling, so a moved or
    // overwritten pixel shows up in the comparison. The last one, i = 47, is {3760, 27, -47}.
    for (int i = 0; i < kPixels; ++i) {
      edit_[i] = {static_cast<short>(i * 80), static_cast<short>(i - 20), static_cast<short>(-i)};
      spare_[i] = {-1, -1, -1};
    }
    request_.editImage = edit_;
    request_.spareImage = spare_;
    // Smaller than the 8 by 6 buffers, which leaves room for renderings that shrink the picture
    // and for ones that enlarge it.
    request_.width = 5;
    request_.height = 4;
    request_.maxWidth = kMaxWidth;
    request_.maxHeight = kMaxHeight;
    request_.frame = 17;
    request_.edit = &gEdit;
    // The copies come last, when all fields are set. Copying bytes instead of assigning carries
    // over any padding too, so the later memcmp cannot trip on it.
    std::memcpy(&requestBefore_, &request_, sizeof request_);
    std::memcpy(editBefore_, edit_, sizeof edit_);
    std::memcpy(spareBefore_, spare_, sizeof spare_);
  }

  // The fake tracer writes a greymap of this size when started.
  void TracerWrites(int width, int height, unsigned char grey) {
    // Captures by value, because the function is called long after these parameters are gone.
    Fake().onStart = [=](const platform::FakeStart&) {
      WriteGreymap(kTracerOutputFile, width, height, grey);
    };
  }

  // The request is compared with its pointers, so swapped buffers count as a change. After a
  // successful run, request_ and spare_ must be restored before this can hold again.
  void ExpectRequestAsItCame() {
    EXPECT_EQ(std::memcmp(&request_, &requestBefore_, sizeof request_), 0);
    EXPECT_EQ(std::memcmp(edit_, editBefore_, sizeof edit_), 0);
    EXPECT_EQ(std::memcmp(spare_, spareBefore_, sizeof spare_), 0);
  }

  // The latest start, or an empty string when there was none, since back() on an empty container
  // is undefined.
  std::string CommandLine() const {
    return Fake().starts.empty() ? std::string() : Fake().starts.back().commandLine;
  }

  ScratchDirectory scratch_;
  FilterTable table_{};
  // table_ points at this array, so a test sets an option by writing here before the run. The
  // order is scale, turdsize, alphamax, tolerance.
  int values_[kTrackbarCount] = {};
  HostServices services_{};
  YcPixel edit_[kPixels] = {};
  YcPixel spare_[kPixels] = {};
  YcPixel editBefore_[kPixels] = {};
  YcPixel spareBefore_[kPixels] = {};
  FrameRequest request_{};
  FrameRequest requestBefore_{};
};

TEST_F(TracingRunTest, StartsTheTracerByItsFullPathWithTheCommandLineAtTheDefaults) {
  TracerWrites(5, 4, 255);
  ASSERT_EQ(ProcessFrame(&table_, &request_), 1);
  ASSERT_EQ(Fake().starts.size(), 1u);
  // The full path arrives as the application, while the command line begins with the bare name.
  EXPECT_EQ(Fake().starts[0].application, kTracerPath);
  EXPECT_EQ(CommandLine(),
            "quilvex --scale 1.00 --turdsize 2 --alphamax 1.0 --opttolerance 0.2 "
            "__tmp_quilvex_in__.bmp -g -o __tmp_quilvex_out__.pgm");
  // One wait of ten seconds. A second entry would mean that the tracer had to be ended and waited
  // for again.
  EXPECT_THAT(Fake().waitTimeouts, ElementsAre(10000u));
  EXPECT_EQ(Fake().openProcesses, 0);
  EXPECT_TRUE(Fake().messageBoxes.empty());
}

TEST_F(TracingRunTest, OptionsAtEveryTrackbarLimitCarryNoBlanks) {
  struct Case {
    int scale, turdsize, alphamax, tolerance;
    const char* options;
  };
  // Scale counts in hundredths (7 gives 0.07), alphamax and tolerance in tenths (35 gives 3.5),
  // and turdsize is passed as it is.
  const Case cases[] = {
      {1, 0, 0, 0, "--scale 0.01 --turdsize 0 --alphamax 0.0 --opttolerance 0.0"},
      {1000, 100, 100, 100, "--scale 10.00 --turdsize 100 --alphamax 10.0 --opttolerance 10.0"},
      {7, 1, 35, 99, "--scale 0.07 --turdsize 1 --alphamax 3.5 --opttolerance 9.9"},
      {999, 99, 1, 1, "--scale 9.99 --turdsize 99 --alphamax 0.1 --opttolerance 0.1"},
      // Out of range: held at the limits first.
      {0, -1, -1, -1, "--scale 0.01 --turdsize 0 --alphamax 0.0 --opttolerance 0.0"},
      {1001, 101, 500, 101, "--scale 10.00 --turdsize 100 --alphamax 10.0 --opttolerance 10.0"},
  };
  for (const Case& c : cases) {
    // Without this, a case that started nothing would be compared with the command line of the
    // case before it.
    Fake().starts.clear();
    values_[0] = c.scale;
    values_[1] = c.turdsize;
    values_[2] = c.alphamax;
    values_[3] = c.tolerance;
    // The answer is not looked at: no greymap is arranged here, and the start alone records the
    // command line.
    TraceFrame(&table_, &request_);
    EXPECT_EQ(CommandLine(), std::string("quilvex ") + c.options +
                                 " __tmp_quilvex_in__.bmp -g -o __tmp_quilvex_out__.pgm");
    // The bound is exact. With all options at their upper limits the line has 8 characters for the
    // name and its blank, 64 for the options and 53 for the rest.
    EXPECT_LE(CommandLine().size(), 125u);
  }
}

TEST_F(TracingRunTest, ASmallerRenderingBecomesTheEditImageAndTheFrameStaysInTheSpare) {
  TracerWrites(3, 2, 128);
  ASSERT_EQ(ProcessFrame(&table_, &request_), 1);
  // The rendering goes into the spare buffer and the two pointers change places, so no pixels of
  // the original frame need to be copied.
  EXPECT_EQ(request_.editImage, spare_);
  EXPECT_EQ(request_.spareImage, edit_);
  EXPECT_EQ(request_.width, 3);
  EXPECT_EQ(request_.height, 2);
  for (int row = 0; row < 2; ++row) {
    for (int column = 0; column < 3; ++column) {
      // Rows are still kMaxWidth apart although the picture is now only 3 wide.
      const YcPixel& p = spare_[row * kMaxWidth + column];
      // Grey becomes luma times 16: 128 gives 2048, 255 gives 4080. Grey has no colour, so both
      // chroma values are 0.
      EXPECT_EQ(p.y, 2048);
      EXPECT_EQ(p.cb, 0);
      EXPECT_EQ(p.cr, 0);
    }
  }
  EXPECT_EQ(std::memcmp(edit_, editBefore_, sizeof edit_), 0);
  // Both files stay behind.
  EXPECT_TRUE(FileIsThere(kTracerInputFile));
  EXPECT_TRUE(FileIsThere(kTracerOutputFile));
}

TEST_F(TracingRunTest, ALargerRenderingIsCroppedToTheBuffers) {
  TracerWrites(kMaxWidth + 5, kMaxHeight + 3, 255);
  ASSERT_EQ(ProcessFrame(&table_, &request_), 1);
  EXPECT_EQ(request_.width, kMaxWidth);
  EXPECT_EQ(request_.height, kMaxHeight);
  // The last pixel of the buffer, index 47, shows that the cropped picture fills it to the corner.
  EXPECT_EQ(spare_[kPixels - 1].y, 4080);
}

TEST_F(TracingRunTest, PreviewShowsTheTimeAcrossATickWrapAndSavingLeavesTheTitle) {
  TracerWrites(5, 4, 0);
  // The difference has to be taken in 32-bit unsigned arithmetic: 200 - (2^32 - 300) wraps round
  // to 500.
  Fake().ticks = {0xFFFFFFFFu - 299u, 200u};  // 300 ms before the wrap, 200 after
  ASSERT_EQ(ProcessFrame(&table_, &request_), 1);
  ASSERT_EQ(Fake().titles.size(), 1u);
  EXPECT_EQ(Fake().titles[0].window, &gWindow);
  EXPECT_EQ(Fake().titles[0].text, "quilvex time:500");
  EXPECT_THAT(Fake().savingQueries, ElementsAre(&gEdit));

  // The request stays as the first run left it, with its buffers swapped. That does no harm, as
  // only the answer, the title and the recorded calls are checked below.
  platform::ResetFake();
  Fake().moduleFiles[nullptr] = "C:\\Program Files\\AviUtl\\aviutl.exe";
  Fake().existingFiles = {kTracerPath};
  TracerWrites(5, 4, 0);
  Fake().saving = 1;
  Fake().ticks = {1000u, 1350u};
  ASSERT_EQ(ProcessFrame(&table_, &request_), 1);
  EXPECT_TRUE(Fake().titles.empty());
  EXPECT_THAT(Fake().savingQueries, ElementsAre(&gEdit));
  // Nothing follows the query: when the host is saving, the run ends there without setting a
  // title.
  EXPECT_EQ(Fake().calls.back(), "IsSaving");
}

TEST_F(TracingRunTest, TheTimeCoversTheRunAndNotTheSavingQuery) {
  TracerWrites(5, 4, 0);
  // The third tick is there to catch an extra reading: a time taken from it would be 8999 instead
  // of 350.
  Fake().ticks = {1000u, 1350u, 9999u};
  ASSERT_EQ(ProcessFrame(&table_, &request_), 1);
  EXPECT_EQ(Fake().titles.at(0).text, "quilvex time:350");
  const std::vector<std::string>& calls = Fake().calls;
  EXPECT_EQ(calls.front(), "TickCount");
  // The search skips the first call, which is the reading at the start, and so finds the one that
  // ends the timing.
  const auto second = std::find(calls.begin() + 1, calls.end(), "TickCount");
  ASSERT_NE(second, calls.end());
  EXPECT_THAT(std::vector<std::string>(second, calls.end()),
              ElementsAre("TickCount", "IsSaving", "SetWindowTitle"));
}

// Every way a run can fail leaves the request, both images and the title as
// they were, answers 0 and leaves no tracer running.
TEST_F(TracingRunTest, EveryFailureLeavesTheRequestExactlyAsItCame) {
  // The loop calls arrange after it has set up a run that would succeed, so each case breaks just
  // one thing. The field started tells whether a start is attempted; it is true even when the
  // start fails, because the fake records the attempt.
  struct Case {
    const char* what;
    void (*arrange)();
    bool started;
  };
  const Case cases[] = {
      {"input file cannot be created", [] { std::filesystem::create_directory(kTracerInputFile); },
       false},
      {"no tracer anywhere", [] { Fake().existingFiles.clear(); }, false},
      {"only in the current directory",
       [] {
         // Neither spelling may be accepted: the search must not fall back to the current
         // directory.
         Fake().existingFiles = {"quilvex.exe", ".\\quilvex.exe"};
       },
       false},
      {"tracer cannot be started", [] { Fake().startSucceeds = false; }, true},
      {"still running after the wait",
       [] {
         // The first result answers the ten-second wait, the second the wait that follows once the
         // tracer has been ended.
         Fake().waitResults = {WaitResult::kTimedOut, WaitResult::kEnded};
       },
       true},
      {"the wait fails",
       [] {
         Fake().waitResults = {WaitResult::kFailed, WaitResult::kEnded};
       },
       true},
      {"nonzero exit status", [] { Fake().exitCode = 3; }, true},
      {"exit status unknown", [] { Fake().exitCodeKnown = false; }, true},
      {"no output written", [] { Fake().onStart = nullptr; }, true},
      {"a stale output from an earlier frame",
       [] {
         // This greymap is well formed, so a run that did not remove it before the start would
         // import it and answer 1.
         WriteGreymap(kTracerOutputFile, 2, 2, 77);
         Fake().onStart = nullptr;
       },
       true},
      {"output that is not a greymap",
       [] {
         Fake().onStart = [](const platform::FakeStart&) {
           std::FILE* file = std::fopen(kTracerOutputFile, "wb");
           // Complete as a colour picture, with 2 * 2 * 3 = 12 raster bytes, so the P6 mark is
           // what makes it unacceptable.
           std::fputs("P6\n2 2 255\n............", file);
           std::fclose(file);
         };
       },
       true},
      {"an incomplete raster",
       [] {
         Fake().onStart = [](const platform::FakeStart&) {
           std::FILE* file = std::fopen(kTracerOutputFile, "wb");
           // The header promises 16 bytes and only 3 follow.
           std::fputs("P5\n4 4 255\nabc", file);
           std::fclose(file);
         };
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::error_code ignored;
    // The first case leaves a directory under the input file's name. If it stayed, later cases
    // would fail there before reaching their own fault.
    std::filesystem::remove_all(kTracerInputFile, ignored);
    std::filesystem::remove_all(kTracerOutputFile, ignored);
    platform::ResetFake();
    Fake().moduleFiles[nullptr] = "C:\\Program Files\\AviUtl\\aviutl.exe";
    Fake().existingFiles = {kTracerPath};
    TracerWrites(3, 3, 200);
    c.arrange();

    EXPECT_EQ(ProcessFrame(&table_, &request_), 0);
    // The request is not restored between cases, so a change made by one of them would also show
    // in those after it.
    ExpectRequestAsItCame();
    EXPECT_TRUE(Fake().titles.empty());
    EXPECT_TRUE(Fake().savingQueries.empty());
    // Only the start is timed; the second reading belongs to a run that succeeded.
    EXPECT_EQ(std::count(Fake().calls.begin(), Fake().calls.end(), "TickCount"), 1);
    EXPECT_EQ(Fake().starts.size(), c.started ? 1u : 0u);
    EXPECT_EQ(Fake().openProcesses, 0);
    EXPECT_EQ(Fake().openExclusiveFiles, 0);
  }
}

TEST_F(TracingRunTest, ATracerStillRunningIsEndedAndWaitedForBeforeTheRunGivesUp) {
  TracerWrites(5, 4, 255);  // it has written something, but not finished
  Fake().waitResults = {WaitResult::kTimedOut};
  EXPECT_EQ(ProcessFrame(&table_, &request_), 0);
  // After the bounded wait the tracer is ended, then waited for without a limit, so that it is
  // gone before the run returns.
  EXPECT_THAT(Fake().waitTimeouts, ElementsAre(10000u, platform::kWaitForever));
  EXPECT_THAT(Fake().calls, Contains("EndProcess"));
  EXPECT_EQ(Fake().openProcesses, 0);

  // One that cannot be ended is not waited for without end.
  platform::ResetFake();
  Fake().moduleFiles[nullptr] = "C:\\Program Files\\AviUtl\\aviutl.exe";
  Fake().existingFiles = {kTracerPath};
  Fake().waitResults = {WaitResult::kTimedOut};
  Fake().endSucceeds = false;
  EXPECT_EQ(ProcessFrame(&table_, &request_), 0);
  EXPECT_THAT(Fake().waitTimeouts, ElementsAre(10000u));
  EXPECT_EQ(Fake().openProcesses, 0);
  // Covers both runs, since nothing was restored between them.
  ExpectRequestAsItCame();
}

TEST_F(TracingRunTest, TheStaleOutputIsRemovedBeforeTheTracerStarts) {
  WriteGreymap(kTracerOutputFile, 2, 2, 77);
  // Starts as true so that the test also fails if the tracer is never started.
  bool staleAtStart = true;
  Fake().onStart = [&](const platform::FakeStart&) {
    staleAtStart = FileIsThere(kTracerOutputFile);
    // The input is complete before the tracer starts.
    EXPECT_GT(std::filesystem::file_size(kTracerInputFile), 54u);
    WriteGreymap(kTracerOutputFile, 5, 4, 16);
  };
  ASSERT_EQ(ProcessFrame(&table_, &request_), 1);
  EXPECT_FALSE(staleAtStart);
  // 16 * 16 = 256 comes from the new greymap; the stale one would have given 77 * 16 = 1232.
  EXPECT_EQ(spare_[0].y, 256);
}

// Hosts that share the current folder share the two files: each run holds
// the folder's lock from before the export until after the import.
TEST_F(TracingRunTest, TheRunHoldsTheFoldersLockFromBeforeTheExportUntilAfterTheImport) {
  int heldWhileTracing = 0;
  Fake().onStart = [&](const platform::FakeStart&) {
    // Read while the tracer runs, because the count is back to 0 by the time ProcessFrame returns.
    heldWhileTracing = Fake().openExclusiveFiles;
    WriteGreymap(kTracerOutputFile, 5, 4, 255);
  };
  ASSERT_EQ(ProcessFrame(&table_, &request_), 1);
  EXPECT_THAT(Fake().exclusiveOpens, ElementsAre("__tmp_quilvex_lock__"));
  EXPECT_EQ(heldWhileTracing, 1);
  EXPECT_EQ(Fake().openExclusiveFiles, 0);
  EXPECT_TRUE(Fake().pauses.empty());
  const std::vector<std::string>& calls = Fake().calls;
  // Position of the first such call at or after from. A name that is not found gives calls.size(),
  // so a comparison below fails when its earlier call is missing, but not when only its later one
  // is.
  const auto at = [&](const char* name, std::size_t from = 0) {
    return std::find(calls.begin() + from, calls.end(), name) - calls.begin();
  };
  EXPECT_LT(at("OpenExclusive"), at("StartHiddenProcess"));
  EXPECT_LT(at("CloseProcess"), at("CloseExclusive"));
  EXPECT_LT(at("CloseExclusive"), at("TickCount", 1));  // let go before the time is read
}

TEST_F(TracingRunTest, ARunWaitsForTheLockWithinTheTracersBoundOrLeavesTheFrameAndTheFiles) {
  using platform::ExclusiveOpen;
  struct Case {
    const char* what;
    // Given out one per try; once they are used up, otherwise answers each further try. kInUse
    // leads to another try, kFailed ends the run at once.
    std::deque<ExclusiveOpen> answers;
    ExclusiveOpen otherwise;
    int answer;
    std::size_t opens;
  };
  // Ticks: the run's start, the wait's start, then one reading before each
  // further try: 0, 4900, 9999 and 10000 ms into the wait.
  const Case cases[] = {
      {"free on the second try", {ExclusiveOpen::kInUse}, ExclusiveOpen::kOpened, 1, 2},
      {"free on the last try before the bound",
       {ExclusiveOpen::kInUse, ExclusiveOpen::kInUse, ExclusiveOpen::kInUse},
       ExclusiveOpen::kOpened,
       1,
       4},
      {"still taken when the bound runs out", {}, ExclusiveOpen::kInUse, 0, 4},
      {"cannot be opened at all", {}, ExclusiveOpen::kFailed, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::error_code ignored;
    std::filesystem::remove_all(kTracerInputFile, ignored);
    // Another host's run is under way: its files must stay as they are.
    WriteGreymap(kTracerOutputFile, 2, 2, 77);
    // The tracer would write 20 pixels where this file has 4, so an overwritten file shows in its
    // size.
    const auto otherOutput = std::filesystem::file_size(kTracerOutputFile);
    platform::ResetFake();
    Fake().moduleFiles[nullptr] = "C:\\Program Files\\AviUtl\\aviutl.exe";
    Fake().existingFiles = {kTracerPath};
    TracerWrites(5, 4, 255);
    Fake().exclusiveAnswers = c.answers;
    Fake().exclusiveOtherwise = c.otherwise;
    // The wait starts at 100. At 10099 it has lasted 9999 ms and a fourth try is still allowed; at
    // 10100 it has lasted 10000 ms and the run gives up, after four tries with three pauses
    // between them.
    Fake().ticks = {0, 100, 100, 5000, 10099, 10100};

    EXPECT_EQ(ProcessFrame(&table_, &request_), c.answer);
    EXPECT_EQ(Fake().exclusiveOpens.size(), c.opens);
    EXPECT_EQ(Fake().pauses.size(), c.opens - 1);
    EXPECT_EQ(Fake().openExclusiveFiles, 0);
    if (c.answer == 0) {
      ExpectRequestAsItCame();
      EXPECT_TRUE(Fake().titles.empty());
      EXPECT_TRUE(Fake().starts.empty());
      EXPECT_FALSE(FileIsThere(kTracerInputFile));
      EXPECT_EQ(std::filesystem::file_size(kTracerOutputFile), otherOutput);
    } else {
      EXPECT_EQ(Fake().starts.size(), 1u);
      // A successful run swaps the pointers and fills the spare. Both are put back for the later
      // cases that compare with the copies; edit_ needs nothing, as the run leaves the frame in
      // it.
      std::memcpy(&request_, &requestBefore_, sizeof request_);
      std::memcpy(spare_, spareBefore_, sizeof spare_);
    }
  }
}

TEST_F(TracingRunTest, AMissingTrackbarGivesZeroForItsOptionAndTheRunGoesOn) {
  // An index that lacks "alphamax".
  const char* const names[] = {"scale", "turdsize", "tolerance"};
  FilterTable partial{};
  partial.trackCount = 3;
  partial.trackNames = names;
  // Replaces the index that the module itself uses for its lookups, so it has to be put back
  // before the test ends.
  RebuildTrackbarIndex(ModuleTrackbarIndex(), partial);
  table_.trackValues = values_;
  // Position 2 held the default of alphamax, which the shorter list has dropped. The value 2 gives
  // the 0.2 expected below.
  values_[2] = 2;  // "tolerance" now sits at position 2
  TracerWrites(5, 4, 255);
  // Kept in a variable because a failed ASSERT returns at once and would skip the restoring call
  // below.
  const int answer = ProcessFrame(&table_, &request_);
  GetFilterTable();  // the module's own index again
  EXPECT_EQ(answer, 1);
  ASSERT_EQ(Fake().messageBoxes.size(), 1u);
  EXPECT_EQ(Fake().messageBoxes[0].owner, &gWindow);
  EXPECT_EQ(Fake().messageBoxes[0].text.substr(0, 15), "track alphamax ");
  EXPECT_THAT(CommandLine(), ::testing::HasSubstr("--alphamax 0.0 --opttolerance 0.2"));
}

}  // namespace
