// Allocation failure at every point of the host's calls: they answer, they
// never throw. The test program's operator new fails on demand.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "../platform/scratch.h"
#include "host/filter_table.h"
#include "host/trackbar.h"
#include "platform/fake.h"
#include "trace/trace_import.h"
#include "trace/tracer_contract.h"
#include "trace/tracing_run.h"

namespace {

// Allocations of the plug-in's code still allowed before every further one
// fails; negative: no limit. The fake's own bookkeeping always succeeds.
long gAllocationsLeft = -1;
// Tells a run that met a refusal from one that simply needed no more allocations, which is how the
// loops below know when to stop.
bool gAllocationRefused = false;

// Null means refused, and each form of operator new reports that in its own way. With 2 allowed,
// the first two requests succeed and every later one fails until the limit is lifted.
void* Allocate(std::size_t size) {
  if (gAllocationsLeft >= 0 && platform::FakeRecordingDepth() == 0) {
    if (gAllocationsLeft == 0) {
      gAllocationRefused = true;
      return nullptr;
    }
    --gAllocationsLeft;
  }
  // malloc(0) may answer null, which would pass for a failed allocation.
  return std::malloc(size == 0 ? 1 : size);
}

// While alive, lets `allowed` allocations through and refuses the rest.
class FailingAllocation {
 public:
  // The limit and the flag are globals, so only one of these objects may be alive at a time.
  explicit FailingAllocation(long allowed) {
    gAllocationsLeft = allowed;
    gAllocationRefused = false;
  }
  ~FailingAllocation() { gAllocationsLeft = -1; }
  FailingAllocation(const FailingAllocation&) = delete;
  FailingAllocation& operator=(const FailingAllocation&) = delete;
  bool Refused() const { return gAllocationRefused; }
};

}  // namespace

// The replacements pair malloc with free throughout, which the compiler
// cannot see across the sized forms.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size) {
  // The throwing forms turn a refusal into bad_alloc, as the standard library expects of them.
  if (void* p = Allocate(size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
// The nothrow forms count against the same limit but report a refusal as null.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

TEST(OutOfMemoryTest, GetFilterTableAlwaysAnswersTheTableAndNeverKeepsAHalfIndex) {
  FilterTable* const table = GetFilterTable();
  // Each round allows one allocation more, so every allocation in the call is the first to fail
  // once. The loop ends with the first round that meets no refusal.
  for (long allowed = 0;; ++allowed) {
    bool failed;
    FilterTable* answer;
    {
      // The limit covers this one call. The checks come after the scope, since a failing test
      // message allocates too and would be refused.
      FailingAllocation failing(allowed);
      answer = GetFilterTable();
      failed = failing.Refused();
    }
    EXPECT_EQ(answer, table) << allowed;
    if (!failed) {
      EXPECT_EQ(ModuleTrackbarIndex().size(), 4u);
      break;
    }
    // An index with only some names would make the others look missing, so a failed rebuild has to
    // leave it empty.
    EXPECT_TRUE(ModuleTrackbarIndex().empty()) << allowed;
  }
  GetFilterTable();
}

// Every round with a failure must answer 0 and leave the request and both images byte for byte as
// they were; the first completed frame ends the loop.
TEST(OutOfMemoryTest, AFrameEitherCompletesOrIsLeftExactlyAsItCame) {
  const ScratchDirectory scratch;
  FilterTable table = *GetFilterTable();
  int values[kTrackbarCount] = {100, 2, 10, 2};
  HostServices services{};
  services.isSaving = platform::FakeIsSaving;
  table.trackValues = values;
  table.services = &services;

  YcPixel edit[16], spare[16];
  // Varying luma in one image and -1 in the other make a partial copy or a swapped buffer visible.
  for (int i = 0; i < 16; ++i) {
    edit[i] = {static_cast<short>(i * 100), 1, 2};
    spare[i] = {-1, -1, -1};
  }
  YcPixel editBefore[16], spareBefore[16];
  std::memcpy(editBefore, edit, sizeof edit);
  std::memcpy(spareBefore, spare, sizeof spare);

  bool sawFailure = false;
  for (long allowed = 0;; ++allowed) {
    platform::ResetFake();
    // A long host directory, so that the search's texts need the heap.
    platform::Fake().moduleFiles[nullptr] =
        "C:\\a directory name long enough to leave the small-string buffer\\host.exe";
    platform::Fake().existingFiles = {
        "C:\\a directory name long enough to leave the small-string buffer\\quilvex.exe"};
    platform::Fake().onStart = [](const platform::FakeStart&) {
      WriteGreymap(kTracerOutputFile, 3, 3, 255);
    };
    FrameRequest request{};
    request.editImage = edit;
    request.spareImage = spare;
    request.width = request.height = request.maxWidth = request.maxHeight = 4;
    const FrameRequest before = request;

    int answer;
    bool failed;
    {
      FailingAllocation failing(allowed);
      answer = ProcessFrame(&table, &request);
      failed = failing.Refused();
    }
    SCOPED_TRACE(allowed);
    if (answer == 1) {
      // On success the two image pointers change places: the result lies in the former spare
      // image, and the original picture stays untouched in the other.
      EXPECT_EQ(request.editImage, spare);
      EXPECT_EQ(request.spareImage, edit);
      // The tracer's picture is 3 wide, smaller than the 4x4 frame, so the request has to take
      // over the new size.
      EXPECT_EQ(request.width, 3);
      EXPECT_EQ(std::memcmp(edit, editBefore, sizeof edit), 0);
      // A completed frame must not have swallowed a refusal on its way.
      EXPECT_FALSE(failed);
      break;
    }
    ASSERT_EQ(answer, 0);
    sawFailure = true;
    EXPECT_EQ(std::memcmp(&request, &before, sizeof request), 0);
    EXPECT_EQ(std::memcmp(edit, editBefore, sizeof edit), 0);
    // The spare image counts too, so a frame that fails must not have begun writing its result
    // there.
    EXPECT_EQ(std::memcmp(spare, spareBefore, sizeof spare), 0);
    // Ends a loop that would otherwise run forever if the frame failed whatever it was allowed.
    ASSERT_LT(allowed, 10000) << "the frame never completes";
  }
  // Without at least one failed round the limit would never have taken effect and the test would
  // prove nothing.
  EXPECT_TRUE(sawFailure);
}

// Inside the host's 32-bit process a claimed gibibyte would be taken from
// its memory before the file's end showed the claim false.
TEST(OutOfMemoryTest, AGreymapClaimingMoreThanItsFileHoldsIsRefusedBeforeAnyAllocation) {
  const ScratchDirectory scratch;
  std::FILE* const file = std::fopen(kTracerOutputFile, "wb");
  ASSERT_NE(file, nullptr);
  std::fputs("P5\n32768 32768 255\n", file);
  std::fwrite("\0\0\0\0", 1, 4, file);
  ASSERT_EQ(std::fclose(file), 0);
  YcPixel spare[4] = {};
  FrameRequest request{};
  int answer;
  bool allocated;
  {
    const FailingAllocation failing(0);
    answer = ReadTracerOutput(spare, &request, 2, 2);
    allocated = failing.Refused();
  }
  EXPECT_EQ(answer, 0);
  EXPECT_FALSE(allocated);
}

}  // namespace
