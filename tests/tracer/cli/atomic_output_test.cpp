/*
 * Checks that AtomicOutput shows new content under the target's name only once Commit() has run,
 * and that a failed, abandoned or forgotten output leaves the old content and no stray files. The
 * tests write through stream(), then compare the target's text and count the directory's entries,
 * which exposes a temporary left behind. Further cases cover files with several hard links, and
 * files and folders the user may not write. On POSIX systems some of these run as another user
 * through the unprivileged helpers, and are skipped where no such user is available.
 */
#include "cli/atomic_output.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "cli/unprivileged.h"
#include "failure.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as "<missing>", so tests can compare absence like any other
// content; an empty file gives an empty string.
std::string Slurp(const fs::path& p) {
  std::FILE* f = std::fopen(p.string().c_str(), "rb");
  if (!f) return "<missing>";
  std::string s;
  char buf[256];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) s.append(buf, n);
  std::fclose(f);
  return s;
}

void Spit(const fs::path& p, const std::string& text) {
  std::FILE* f = std::fopen(p.string().c_str(), "wb");
  // Ends only this helper on failure; the calling test goes on.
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
    // Clears what an interrupted earlier run may have left, which would upset the entry counts.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  int Entries() const { return EntriesOf(dir_); }
  // Counts direct entries only, hidden names and folders included, so a temporary is noticed
  // whatever it is called.
  static int EntriesOf(const fs::path& folder) {
    int n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(folder)) ++n;
    return n;
  }
  fs::path dir_;
};

// Writes `text` to `path` through an AtomicOutput: "written", or the failure.
std::string WriteThrough(const fs::path& path, const std::string& text) {
  // Both the constructor and Commit() can throw Failure, so both stand inside the try. The text
  // returned is the whole message, which lets callers tell a refusal before writing from a failure
  // to create or replace.
  try {
    AtomicOutput out(path.string());
    std::fputs(text.c_str(), out.stream());
    out.Commit();
    return "written";
  } catch (const Failure& f) {
    return f.what();
  }
}

TEST_F(AtomicOutputTest, TargetChangesOnlyAtCommit) {
  const fs::path target = dir_ / "out.pgm";
  Spit(target, "old");
  AtomicOutput out(target.string());
  std::fputs("new contents", out.stream());
  // Pushes the text out of the stdio buffer. Without it the target could look unchanged merely
  // because nothing had been written yet.
  std::fflush(out.stream());
  EXPECT_EQ(Slurp(target), "old");
  EXPECT_EQ(Entries(), 2);  // the target and the temporary beside it
  out.Commit();
  // Checked while `out` is still alive: Commit() itself must put the content in place and remove
  // the temporary, not the destructor.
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
    // The destructor still runs after this, at the end of the block, and must cope with an output
    // already abandoned.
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
        // Unwinding destroys `out` before the matcher returns, so the entry count below sees the
        // state after cleanup, with only the blocking directory left.
        AtomicOutput out(blocked.string());
        std::fputs("data", out.stream());
        out.Commit();
      },
      testing::ThrowsMessage<Failure>(testing::StartsWith("cannot replace: ")));
  EXPECT_TRUE(fs::is_directory(blocked));
  EXPECT_EQ(Entries(), 1);

  // Here the constructor alone must throw, as its parent folder does not exist. The count below
  // also shows that the folder was not created on the way.
  EXPECT_THAT([&] { AtomicOutput nowhere((dir_ / "missing" / "out.pgm").string()); },
              testing::ThrowsMessage<Failure>(testing::StartsWith("cannot create: ")));
  EXPECT_EQ(Entries(), 1);
}

TEST_F(AtomicOutputTest, AFileWithOtherNamesIsRewrittenInPlace) {
  const fs::path first = dir_ / "h1.svg", second = dir_ / "h2.svg";
  // Longer than its replacement on purpose: 33 characters against 12, so rewriting in place
  // without cutting the file would leave 21 old ones at the end.
  Spit(first, "old contents, longer than the new");
  // Both names now lead to one file. Renaming a new file over the first would leave the second
  // with the old text, which is why this content must be written into the existing file.
  fs::create_hard_link(first, second);
  {
    AtomicOutput out(first.string());
    std::fputs("new contents", out.stream());
    std::fflush(out.stream());
    EXPECT_EQ(Slurp(first), "old contents, longer than the new");
    EXPECT_EQ(Entries(), 3);  // the new content is held apart until complete
    out.Commit();
  }
  EXPECT_EQ(Slurp(first), "new contents");
  EXPECT_EQ(Slurp(second), "new contents");
#ifndef _WIN32
  // Equal text could also come from two separate files; the count shows that the names still share
  // one.
  EXPECT_EQ(fs::hard_link_count(first), 2u);  // the C library on Windows counts no names
#endif
  EXPECT_EQ(Entries(), 2);
  // Abandoned, it leaves both names as they were.
  {
    // Goes through the other name this time, and relies on the destructor alone to discard the
    // text.
    AtomicOutput out(second.string());
    std::fputs("half", out.stream());
  }
  EXPECT_EQ(Slurp(first), "new contents");
  EXPECT_EQ(Entries(), 2);
}

#ifdef _WIN32
TEST_F(AtomicOutputTest, AReadOnlyFileIsRefused) {
  const fs::path target = dir_ / "r.svg";
  Spit(target, "old");
  fs::permissions(target, fs::perms::owner_read);  // the read-only attribute
  // The reason stands alone, without "cannot create: " or "cannot replace: " before it.
  EXPECT_EQ(WriteThrough(target, "new"), "Permission denied");
  fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(Slurp(target), "old");
  EXPECT_EQ(Entries(), 1);
}
#else
TEST_F(AtomicOutputTest, KeepsTheOwnerGroupAndMode) {
  if (geteuid() != 0) GTEST_SKIP() << "only root may give a file to another user";
  const std::optional<unprivileged::User> other = unprivileged::Find();
  if (!other) GTEST_SKIP() << "no user nobody to own the file";
  const fs::path target = dir_ / "theirs.svg";
  Spit(target, "old");
  ASSERT_EQ(chown(target.c_str(), other->uid, other->gid), 0);
  // Set after chown, which may clear the set-group-ID bit. 02640 is that bit plus read and write
  // for the owner and read for the group.
  ASSERT_EQ(chmod(target.c_str(), 02640), 0);
  EXPECT_EQ(WriteThrough(target, "new"), "written");
  EXPECT_EQ(Slurp(target), "new");
  struct stat st;
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, other->uid);
  EXPECT_EQ(st.st_gid, other->gid);
  // The mask drops the file type but keeps the set-group-ID bit, which 0777 would lose.
  EXPECT_EQ(st.st_mode & 07777, 02640u);
  EXPECT_EQ(Entries(), 1);
}

// Judged as cp judges them, by a user whom permission bits stop.
TEST_F(AtomicOutputTest, WhatTheUserMayNotWriteIsRefused) {
  const std::optional<unprivileged::User> user = unprivileged::Find();
  if (!user) GTEST_SKIP() << "running as root, and no user nobody to test as";
  // No real mode is negative, so -1 can stand for "create no file".
  const int kMissing = -1;
  // `result` is the text expected from WriteThrough, with FOLDER standing for the output's folder,
  // and `content` is what Slurp finds afterwards. Mode 0555 on a folder forbids new entries but
  // not writing to a file already in it, so a writable file there can still be updated as long as
  // the temporary folder takes the new content.
  const struct {
    const char* name;
    int folderMode, fileMode;
    bool temporaryFolderWritable;
    std::string result, content;
  } cases[] = {
      {"read-only file", 0755, 0444, true, "Permission denied", "old"},
      {"writable file, read-only folder", 0555, 0666, true, "written", "new"},
      {"read-only file, read-only folder", 0555, 0444, true, "Permission denied", "old"},
      {"no file, read-only folder", 0555, kMissing, true, "cannot create: Permission denied",
       "<missing>"},
      {"writable file, read-only folder and temporary folder", 0555, 0666, false,
       "cannot create a file in FOLDER: Permission denied", "old"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path folder = dir_ / "folder", temporary = dir_ / "temporary";
    fs::remove_all(folder);
    fs::remove_all(temporary);
    fs::create_directories(folder);
    fs::create_directories(temporary);
    const fs::path target = folder / "out.svg";
    if (c.fileMode != kMissing) {
      Spit(target, "old");
      // 0444 and 0666 grant the same to owner, group and others, so the outcome does not hang on
      // who owns the file.
      ASSERT_EQ(chmod(target.c_str(), static_cast<mode_t>(c.fileMode)), 0);
    }
    unprivileged::Give(folder, *user);
    if (c.temporaryFolderWritable) unprivileged::Give(temporary, *user);
    // The folder is closed only now, since creating the target in it would fail for an ordinary
    // user once the mode is 0555.
    ASSERT_EQ(chmod(folder.c_str(), static_cast<mode_t>(c.folderMode)), 0);
    ASSERT_EQ(chmod(temporary.c_str(), c.temporaryFolderWritable ? 0700 : 0555), 0);
    const std::string result = unprivileged::Run(*user, [&] {
      // Set before WriteThrough constructs the output; the final 1 replaces a TMPDIR that is
      // already there.
      setenv("TMPDIR", temporary.c_str(), 1);
      return WriteThrough(target, "new");
    });
    std::string expected = c.result;
    // Six is the length of "FOLDER". The message must name the output's folder, not the temporary
    // one.
    if (const std::size_t at = expected.find("FOLDER"); at != std::string::npos)
      expected.replace(at, 6, folder.string());
    EXPECT_EQ(result, expected);
    EXPECT_EQ(Slurp(target), c.content);
    // Only the target may be left, or nothing where there was none to begin with.
    EXPECT_EQ(EntriesOf(folder), c.fileMode == kMissing ? 0 : 1);
    EXPECT_EQ(EntriesOf(temporary), 0);
    // An ordinary user cannot delete files from a 0555 folder, so without this the next round's
    // remove_all or TearDown would fail. The temporary folder is empty and needs no such step.
    chmod(folder.c_str(), 0755);
  }
}

TEST_F(AtomicOutputTest, AnotherUsersFileBecomesTheWritersKeepingItsMode) {
  const std::optional<unprivileged::User> user = unprivileged::Find();
  if (!user || !user->becomeIt) GTEST_SKIP() << "needs root, to make a file of another user's";
  const fs::path folder = dir_ / "folder";
  fs::create_directories(folder);
  unprivileged::Give(folder, *user);
  const fs::path target = folder / "roots.svg";
  Spit(target, "old");
  // The umask may have taken write permission from the new file, and the other user needs it.
  ASSERT_EQ(chmod(target.c_str(), 0666), 0);
  EXPECT_EQ(unprivileged::Run(*user, [&] { return WriteThrough(target, "new"); }), "written");
  EXPECT_EQ(Slurp(target), "new");
  struct stat st;
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  // The new owner shows that the file was replaced, as rewriting it in place would have left it
  // with root. Unlike root, this user cannot hand the new file to the old owner, but the mode can
  // be carried over.
  EXPECT_EQ(st.st_uid, user->uid);
  EXPECT_EQ(st.st_mode & 07777, 0666u);
}
#endif

}  // namespace
