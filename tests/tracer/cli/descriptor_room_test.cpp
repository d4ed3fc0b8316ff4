#include "cli/descriptor_room.h"

#include <gtest/gtest.h>

namespace {

// Holding descriptor n, a power of two from 64 on, gives Linux's table 2n
// entries; the threads' four each and 16 to spare come after the held ones.
TEST(DescriptorRoom, HoldsUpToTheDescriptorThatGrowsTheTableEnough) {
  const struct {
    int lowestFree, threads, reach;
  } cases[] = {
      {13, 1, 0},  {13, 9, 0},    {13, 10, 64},  // 13 + 32 + 16 fit 64, 13 + 36 + 16 do not
      {60, 1, 64}, {13, 15, 128}, {13, 30, 256}, {100, 2, 128}, {300, 15, 512}, {13, 1024, 8192},
  };
  for (const auto& c : cases)
    EXPECT_EQ(DescriptorToReach(c.lowestFree, c.threads), c.reach)
        << c.lowestFree << " free, " << c.threads << " threads";
}

}  // namespace
