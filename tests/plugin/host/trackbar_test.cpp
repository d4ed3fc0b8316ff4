/*
 * Checks how a trackbar's value is found by name: an index maps each name to its position, and
 * TrackValue limits the value at that position to the trackbar's range, or shows an error box and
 * answers 0 if the name is missing. Tests that give no index use the module's own, which
 * GetFilterTable fills; the others fill one from a CustomTable with RebuildTrackbarIndex, or leave
 * it empty. The fixture resets the fake platform before each test, so recorded message boxes start
 * from none.
 */
#include "host/trackbar.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "host/filter_table.h"
#include "platform/fake.h"

namespace {

using ::testing::ElementsAre;
using ::testing::Pair;

// Written as Shift_JIS bytes, so the expected text does not depend on this source's own encoding.
// It is 15 bytes long: a space and seven two-byte characters.
const std::string kMissingSuffix =
    " \x82\xCD\x91\xB6\x8D\xDD\x82\xB5\x82\xDC\x82\xB9\x82\xF1";  // " は存在しません"
const std::string kErrorCaption = "\x83\x47\x83\x89\x81\x5B";     // "エラー"

int gOwner;  // its address stands for the host's settings window

// A table of the host's shape with trackbars of our choosing.
struct CustomTable {
  // The vectors own the arrays that `table` points into, so a copy of this object would still
  // point at the original's arrays. The names' characters belong to the caller.
  std::vector<const char*> names;
  std::vector<int> minimums, maximums, values;
  FilterTable table{};

  CustomTable(std::vector<const char*> n, std::vector<int> lo, std::vector<int> hi)
      : names(std::move(n)), minimums(std::move(lo)), maximums(std::move(hi)) {
    // One value per trackbar. Assigning a whole new list later may move the storage, which is why
    // tests that do so set trackValues again; writing single elements needs no such step.
    values.assign(names.size(), 0);
    table.trackCount = static_cast<int>(names.size());
    table.trackNames = names.data();
    table.trackMinimums = minimums.data();
    table.trackMaximums = maximums.data();
    table.trackValues = values.data();
    table.window = &gOwner;
  }
};

class TrackbarTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::ResetFake(); }
};

TEST_F(TrackbarTest, ValuesAreRaisedToTheMinimumThenLoweredToTheMaximum) {
  FilterTable table = *GetFilterTable();
  int values[kTrackbarCount] = {};
  table.trackValues = values;
  table.window = &gOwner;
  struct Case {
    const char* name;
    int position;
    int current;
    int expected;
  };
  // Each trackbar is tried outside its range, and some on a bound or inside it. For scale, 1 to
  // 1000, 1001 gives 1000 and INT_MIN gives 1, while 1, 500 and 1000 come back unchanged.
  const Case cases[] = {
      {"scale", 0, 0, 1},
      {"scale", 0, 1001, 1000},
      {"scale", 0, 500, 500},
      {"scale", 0, 1, 1},
      {"scale", 0, 1000, 1000},
      {"scale", 0, INT_MIN, 1},
      {"turdsize", 1, INT_MAX, 100},
      {"turdsize", 1, -1, 0},
      {"alphamax", 2, 101, 100},
      {"tolerance", 3, -5, 0},
      {"tolerance", 3, 100, 100},
      {"tolerance", 3, 2, 2},
  };
  for (const Case& c : cases) {
    values[c.position] = c.current;
    EXPECT_EQ(TrackValue(c.name, table), c.expected) << c.name << " at " << c.current;
  }
  // Limiting a value is silent; only a missing name shows a box.
  EXPECT_TRUE(platform::Fake().messageBoxes.empty());
}

TEST_F(TrackbarTest, AMissingNameShowsTheErrorBoxOnTheTablesWindowAndAnswersZero) {
  FilterTable table = *GetFilterTable();
  int values[kTrackbarCount] = {500, 50, 50, 50};
  table.trackValues = values;
  table.window = &gOwner;
  // Near misses: other case, a prefix, an extension, nothing, a trailing space and non-ASCII
  // bytes. A name has to match exactly.
  const char* const missing[] = {"Scale", "scal", "scalex", "", "tolerance ", "\x82\xA0"};
  for (const char* name : missing) {
    // Reset for each name, so that exactly one box can be expected every time.
    platform::ResetFake();
    EXPECT_EQ(TrackValue(name, table), 0) << name;
    ASSERT_EQ(platform::Fake().messageBoxes.size(), 1u) << name;
    const platform::FakeMessageBox& box = platform::Fake().messageBoxes[0];
    EXPECT_EQ(box.owner, &gOwner);
    EXPECT_EQ(box.text, "track " + std::string(name) + kMissingSuffix);
    EXPECT_EQ(box.caption, kErrorCaption);
    EXPECT_EQ(box.type, 0u);  // MB_OK
  }
  // A failed lookup must not add its name to the index, as a map's operator[] would.
  EXPECT_EQ(ModuleTrackbarIndex().size(), 4u);
}

// The table does hold all four names, so this shows that the lookup trusts the index alone and
// never searches the table. Each miss shows a box of its own.
TEST_F(TrackbarTest, AnEmptyIndexMissesEveryName) {
  // The index as the module is loaded, before the host asks for the table.
  const TrackbarIndex empty;
  FilterTable table = *GetFilterTable();
  int values[kTrackbarCount] = {100, 2, 10, 2};
  table.trackValues = values;
  table.window = &gOwner;
  for (const char* name : {"scale", "turdsize", "alphamax", "tolerance"}) {
    EXPECT_EQ(TrackValue(empty, name, table), 0) << name;
  }
  ASSERT_EQ(platform::Fake().messageBoxes.size(), 4u);
  EXPECT_EQ(platform::Fake().messageBoxes[3].text, "track tolerance" + kMissingSuffix);
}

// An empty name is an ordinary key: it leads to position 1 and its value 7, with no error box.
TEST_F(TrackbarTest, TheEmptyNameIsFoundWhenATrackbarHasIt) {
  CustomTable custom({"a", ""}, {0, 0}, {10, 10});
  custom.values = {3, 7};
  custom.table.trackValues = custom.values.data();
  TrackbarIndex index;
  RebuildTrackbarIndex(index, custom.table);
  EXPECT_EQ(TrackValue(index, "", custom.table), 7);
  EXPECT_TRUE(platform::Fake().messageBoxes.empty());
}

// Later entries replace earlier ones, so "x" means position 2 with the range 20 to 30. A value of
// 0 then gives 20 and 99 gives 30, where the first "x" would have given 0 and 10.
TEST_F(TrackbarTest, ADuplicateNameReachesTheLaterTrackbarsValueAndRange) {
  CustomTable custom({"x", "y", "x"}, {0, 0, 20}, {10, 10, 30});
  custom.values = {5, 5, 25};
  custom.table.trackValues = custom.values.data();
  TrackbarIndex index;
  RebuildTrackbarIndex(index, custom.table);
  EXPECT_THAT(index, ElementsAre(Pair("x", 2), Pair("y", 1)));
  EXPECT_EQ(TrackValue(index, "x", custom.table), 25);
  custom.values[2] = 0;  // below the later minimum, within the earlier range
  EXPECT_EQ(TrackValue(index, "x", custom.table), 20);
  custom.values[2] = 99;
  EXPECT_EQ(TrackValue(index, "x", custom.table), 30);
}

// The value is raised first and lowered second, so the maximum has the last word: with 10 and 5, a
// current 7 becomes 10 and then 5. std::clamp requires a minimum no greater than the maximum and
// so does not cover this case.
TEST_F(TrackbarTest, AMinimumAboveTheMaximumAlwaysAnswersTheMaximum) {
  CustomTable custom({"odd"}, {10}, {5});
  TrackbarIndex index;
  RebuildTrackbarIndex(index, custom.table);
  for (const int current : {INT_MIN, -100, 0, 5, 7, 10, 11, INT_MAX}) {
    custom.values[0] = current;
    EXPECT_EQ(TrackValue(index, "odd", custom.table), 5) << current;
  }
}

TEST_F(TrackbarTest, TheIndexKeepsItsOwnCopiesInByteOrderAndIsRefilledNotAppended) {
  char first[] = "\x82\xA0";  // a high byte: after every ASCII name when unsigned
  char second[] = "Zed";
  char third[] = "alpha";
  CustomTable custom({first, second, third}, {0, 0, 0}, {9, 9, 9});
  custom.values = {1, 2, 3};
  custom.table.trackValues = custom.values.data();
  TrackbarIndex index;
  RebuildTrackbarIndex(index, custom.table);
  // A second rebuild has to give the same three entries, not a mixture with the old ones.
  RebuildTrackbarIndex(index, custom.table);
  // The new text is as long as the old and fits the array. The index still finds "alpha" at
  // position 2, and "omega" stays unknown until the next rebuild.
  std::strcpy(third, "omega");  // the table's text changes; the index's copy does not
  EXPECT_THAT(index, ElementsAre(Pair("Zed", 1), Pair("alpha", 2), Pair("\x82\xA0", 0)));
  EXPECT_EQ(TrackValue(index, "alpha", custom.table), 3);
  EXPECT_EQ(TrackValue(index, "omega", custom.table), 0);

  // A count of zero or less has to clear the earlier entries as well, not just add nothing.
  for (const int count : {0, -1}) {
    custom.table.trackCount = count;
    RebuildTrackbarIndex(index, custom.table);
    EXPECT_TRUE(index.empty()) << count;
  }
}

TEST_F(TrackbarTest, ByteWiseOrderComparesUnsignedAndPutsAPrefixFirst) {
  struct Case {
    std::string a, b;
    bool less;
  };
  // 'z' is 122 and \x82 is 130 unsigned, but negative as a signed char, which would reverse the
  // order. "a\0b" is built with its length, so the comparison must go past the NUL and find it
  // longer than "a".
  const Case cases[] = {
      {"a", "b", true},        {"b", "a", false},
      {"ab", "a", false},      {"a", "ab", true},
      {"", "a", true},         {"a", "a", false},
      {"z", "\x82", true},     {"\x82", "z", false},
      {"\xFF", "\x80", false}, {std::string("a\0b", 3), "a", false},
  };
  const ByteWiseLess less;
  for (const Case& c : cases) EXPECT_EQ(less(c.a, c.b), c.less) << c.a << " < " << c.b;
}

TEST_F(TrackbarTest, AMessageTooLongForTheBufferIsCutAndNothingIsWrittenPastIt) {
  // The guard lies directly behind the buffer, so a write past the end changes one of its G bytes.
  struct Guarded {
    char buffer[kFormatBufferSize];
    char guard[64];
  } guarded;
  std::memset(&guarded, 'G', sizeof guarded);
  const std::string huge(20000, 'n');
  FormatText(guarded.buffer, "track %s!", huge.c_str());
  // The terminator takes the last byte, so the cut text is one shorter than the buffer.
  EXPECT_EQ(std::strlen(guarded.buffer), kFormatBufferSize - 1);
  EXPECT_EQ(std::string(guarded.buffer, 8), "track nn");
  EXPECT_EQ(std::string(guarded.guard, sizeof guarded.guard), std::string(64, 'G'));

  // 8170 bytes is the longest name whose message still fits whole.
  const FilterTable table{};
  const TrackbarIndex empty;
  // "track " has 6 bytes and the suffix 15, so a name of 8170 gives 8191, which with the
  // terminator fills the buffer exactly. One byte more loses the message's last byte, even though
  // that splits a two-byte character.
  for (const std::size_t length : {std::size_t{8170}, std::size_t{8171}, std::size_t{100000}}) {
    platform::ResetFake();
    const std::string name(length, 'q');
    EXPECT_EQ(TrackValue(empty, name.c_str(), table), 0);
    ASSERT_EQ(platform::Fake().messageBoxes.size(), 1u);
    const std::string whole = "track " + name + kMissingSuffix;
    const std::string& shown = platform::Fake().messageBoxes[0].text;
    EXPECT_EQ(shown, whole.substr(0, kFormatBufferSize - 1)) << length;
    EXPECT_EQ(shown == whole, length == 8170) << length;
  }
}

}  // namespace
