/*
 * Checks that AtomicOutput changes its target in one step or not at all. Text goes through
 * stream() into a temporary file in the target's folder, and Commit puts that file in the target's
 * place. Without a Commit, whether through Abandon, destruction or a failure, the old target stays
 * and the temporary goes. The tests see this by reading the target and counting the folder's
 * entries.
 */
#include "cli/atomic_output.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "failure.h"

namespace {

namespace fs = std::filesystem;

std::string Slurp(const fs::path& p) {
  std::FILE* f = std::fopen(p.string().c_str(), "rb");
  // A missing file reads as this text, so it can't be mistaken for an empty one.
  if (!f) return "<missing>";
  std::string s;
  char buf[256];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) s.append(buf, n);
  std::fclose(f);
  return s;
}

void Spit(const fs::path& p, const std::string& text) {
  std::FILE* f = std::fopen(p.string().c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fputs(text.c_str(), f);
  std::fclose(f);
}

// A fresh directory per test, so leftovers are easy to see.
class AtomicOutputTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::current_path() /
           ("atomic_" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
    // Clears what an interrupted run may have left, which would upset the entry counts.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  // Counting finds a leftover temporary without having to know its name.
  int Entries() const {
    int n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir_)) ++n;
    return n;
  }
  fs::path dir_;
};

TEST_F(AtomicOutputTest, TargetChangesOnlyAtCommit) {
  const fs::path target = dir_ / "out.pgm";
  Spit(target, "old");
  AtomicOutput out(target.string());
  std::fputs("new contents", out.stream());
  // Without the flush the text might still sit in the stream's buffer, and an unchanged target
  // would prove little.
  std::fflush(out.stream());
  EXPECT_EQ(Slurp(target), "old");
  EXPECT_EQ(Entries(), 2);  // the target and the temporary beside it
  out.Commit();
  EXPECT_EQ(Slurp(target), "new contents");
  EXPECT_EQ(Entries(), 1);
}

TEST_F(AtomicOutputTest, CreatesAMissingTarget) {
  const fs::path target = dir_ / "fresh.svg";
  AtomicOutput out(target.string());
  std::fputs("<svg/>", out.stream());
  out.Commit();
  EXPECT_EQ(Slurp(target), "<svg/>");
  EXPECT_EQ(Entries(), 1);
}

TEST_F(AtomicOutputTest, AbandonedOrDestroyedOutputLeavesNothing) {
  const fs::path target = dir_ / "out.pgm";
  Spit(target, "old");
  {
    AtomicOutput out(target.string());
    std::fputs("half", out.stream());
    // The destructor still runs at the end of the block, so it must cope with an output already
    // abandoned.
    out.Abandon();
  }
  EXPECT_EQ(Slurp(target), "old");
  EXPECT_EQ(Entries(), 1);
  {
    AtomicOutput out(target.string());  // a failure path that forgets to abandon
    std::fputs("half", out.stream());
  }
  EXPECT_EQ(Slurp(target), "old");
  EXPECT_EQ(Entries(), 1);
}

TEST_F(AtomicOutputTest, FailuresSayWhyAndLeaveNothing) {
  // A directory where the output should go cannot be replaced by a file.
  const fs::path blocked = dir_ / "out.pgm";
  fs::create_directory(blocked);
  EXPECT_THAT(
      [&] {
        // Creating the output succeeds, as the temporary lies beside the directory; only Commit
        // fails. The exception then destroys out, and the one entry left is the directory itself.
        AtomicOutput out(blocked.string());
        std::fputs("data", out.stream());
        out.Commit();
      },
      testing::ThrowsMessage<Failure>(testing::StartsWith("cannot replace: ")));
  EXPECT_TRUE(fs::is_directory(blocked));
  EXPECT_EQ(Entries(), 1);

  // The parent folder doesn't exist, so the constructor itself throws, and it must not create that
  // folder.
  EXPECT_THAT([&] { AtomicOutput nowhere((dir_ / "missing" / "out.pgm").string()); },
              testing::ThrowsMessage<Failure>(testing::StartsWith("cannot create: ")));
  EXPECT_EQ(Entries(), 1);
}

}  // namespace
