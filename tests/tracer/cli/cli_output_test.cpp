// What the program does to the file it writes: a failed run leaves it as it
// was, links lead to the file they name, a file with other names keeps them,
// one the user may not write is refused, streams are written in place, and
// any name the system takes is taken.
#include <thread>

#include "cli/cli_harness.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace {

using namespace cli_harness;
using namespace fixtures;

// Adds nothing to CliTest but a suite name. SetUp puts that name into the folder it makes, so
// tests here get folders starting with cli_CliOutput_ and cannot collide with a CliTest test of
// the same name.
class CliOutput : public CliTest {};

TEST_F(CliOutput, AFailedRunLeavesTheOutputAsItWas) {
  const Bytes good = PluginBmp(kPattern);
  // Losing five bytes at the end leaves the headers whole and the pixel data short, so the run
  // gets past recognising the picture before it fails.
  const Bytes cut(good.begin(), good.end() - 5);
  const struct {
    const char* name;
    std::vector<std::string> args;
    Bytes input;  // written to in.bmp when not empty
  } cases[] = {
      {"missing input", {"quilvex", "missing.png", "-o", "keep.svg"}, {}},
      {"corrupt input", {"quilvex", "in.bmp", "-o", "keep.svg"}, cut},
      {"corrupt input, greymap", {"quilvex", "-g", "in.bmp", "-o", "keep.svg"}, cut},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the work folder is emptied, so that the listing below holds this case's files alone;
    // the captured streams lie one level up in dir_.
    RemoveAll(work_);
    fs::create_directories(work_);
    Spit(work_ / "keep.svg", Text("precious\n"));
    if (!c.input.empty()) Spit(work_ / "in.bmp", c.input);
    const Outcome r = Start(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(Slurp(work_ / "keep.svg"), "precious\n");
    // An exact listing also catches a temporary file left behind. The names stand in sorted order
    // because WorkFiles sorts them.
    const std::vector<std::string> left = c.input.empty()
                                              ? std::vector<std::string>{"keep.svg"}
                                              : std::vector<std::string>{"in.bmp", "keep.svg"};
    EXPECT_EQ(WorkFiles(), left);
  }
  // Written over its own input, a bad picture is not lost.
  Spit(work_ / "photo.bmp", cut);
  // Input and output are one file here, so opening it for writing before the picture has been read
  // in full and found good would empty it.
  const Outcome r = Start({"quilvex", "-g", "photo.bmp", "-o", "photo.bmp"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(Slurp(work_ / "photo.bmp"), std::string(cut.begin(), cut.end()));
}

TEST_F(CliOutput, NamesUpToTheLongestTheSystemTakes) {
  Spit(work_ / "in.bmp", PluginBmp(kPattern));
  // The name is length - 4 letters and the extension: 255 gives 251 times n and .svg. Common file
  // systems take no more than 255 for one name, so a temporary name made by adding to the output's
  // would be too long there.
  for (const std::size_t length : {200, 238, 247, 255}) {
    SCOPED_TRACE(length);
    const std::string name = std::string(length - 4, 'n') + ".svg";
    const Outcome r = Start({"quilvex", "in.bmp", "-o", name});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(Slurp(work_ / name), testing::HasSubstr("<svg"));
    EXPECT_EQ(WorkFiles(), (std::vector<std::string>{"in.bmp", name}));
    fs::remove(work_ / name);
  }
}

TEST_F(CliOutput, OutputsThatCannotBeWrittenSayWhy) {
  Spit(work_ / "in.bmp", PluginBmp(kPattern));
  fs::create_directory(work_ / "outdir");
  for (const char* output : {"outdir", "outdir/"}) {
    SCOPED_TRACE(output);
    const Outcome r = Start({"quilvex", "in.bmp", "-o", output});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, Cat({"quilvex: ", output, ": cannot replace: Is a directory\n"}));
    EXPECT_TRUE(fs::is_empty(work_ / "outdir"));
  }
}

TEST_F(CliOutput, AFileWithOtherNamesKeepsThem) {
  Spit(work_ / "in.bmp", PluginBmp(kPattern));
  Spit(work_ / "h1.svg", Text("old\n"));
  fs::create_hard_link(work_ / "h1.svg", work_ / "h2.svg");
  const Outcome r = Start({"quilvex", "in.bmp", "-o", "h1.svg"});
  EXPECT_EQ(r.status, 0) << r.err;
  // Putting a new file in place of h1.svg would break the link and leave the old text in h2.svg,
  // so the name that was not given is the one to read.
  EXPECT_THAT(Slurp(work_ / "h2.svg"), testing::HasSubstr("<svg"));
  EXPECT_EQ(Slurp(work_ / "h2.svg"), Slurp(work_ / "h1.svg"));
  EXPECT_EQ(WorkFiles(), (std::vector<std::string>{"h1.svg", "h2.svg", "in.bmp"}));
}

// Names outside the system's code page, given as UTF-16 on Windows.
TEST_F(CliOutput, NamesInAnyScript) {
  Spit(work_ / Utf8Path("한국어.bmp"), PluginBmp(kPattern));
  // This name differs from the output only in its accent. A conversion to a code page that turns é
  // into e would write over it.
  Spit(work_ / "cafe.svg", Text("unrelated\n"));
  Outcome r = Start({"quilvex", "한국어.bmp", "-o", "café.svg"}, "", Encoding::Utf8);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(Slurp(work_ / Utf8Path("café.svg")), testing::HasSubstr("<svg"));
  EXPECT_EQ(Slurp(work_ / "cafe.svg"), "unrelated\n");
  r = Start({"quilvex", "-g", "한국어.bmp", "-o", "出力ü.pgm"}, "", Encoding::Utf8);
  EXPECT_EQ(r.status, 0) << r.err;
  std::string why, raster;
  CheckGreymap(Slurp(work_ / Utf8Path("出力ü.pgm")), 5, 3, &why, &raster);
  EXPECT_EQ(why, "");
  EXPECT_EQ(WorkFiles(),
            (std::vector<std::string>{"cafe.svg", "café.svg", "出力ü.pgm", "한국어.bmp"}));
  // Errors name the files as they were given.
  r = Start({"quilvex", "없음.bmp"}, "", Encoding::Utf8);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "quilvex: 없음.bmp: No such file or directory\n");
  r = Start({"quilvex", "한국어.bmp", "-o", "없는/출력.svg"}, "", Encoding::Utf8);
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, testing::StartsWith("quilvex: 없는/출력.svg: cannot create: "));
}

#ifndef _WIN32
TEST_F(CliOutput, AWriteThatFailsHalfwayLeavesTheOutputAsItWas) {
  // At one byte a pixel the raster takes 300 x 200 = 60000 bytes, and the header 15 more, so the
  // limit below is hit well after writing has begun.
  Spit(work_ / "in.bmp", PluginBmp(Rectangle(300, 200, 20, 20, 280, 180)));
  Spit(work_ / "out.pgm", Text("precious\n"));
  fileSizeLimit_ = 4096;  // the greymap is 60 kB
  // StartPosix sets the limit in the child alone and ignores SIGXFSZ there, so the program sees a
  // failed write that it can report. Killed by the signal, it would give a status of 128 plus the
  // signal's number.
  const Outcome r = Start({"quilvex", "in.bmp", "-g", "-o", "out.pgm"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "quilvex: out.pgm: write failed: File too large\n");
  EXPECT_EQ(Slurp(work_ / "out.pgm"), "precious\n");
  EXPECT_EQ(WorkFiles(), (std::vector<std::string>{"in.bmp", "out.pgm"}));
}

// As cp judges them, by a user whom permission bits stop.
TEST_F(CliOutput, FilesTheUserMayNotWriteAreRefused) {
  // StartPosix opens the files for the captured streams before it becomes this user, so dir_ need
  // not be writable for them.
  runAs_ = unprivileged::Find();
  if (!runAs_) GTEST_SKIP() << "running as root, and no user nobody to test as";
  Spit(work_ / "in.bmp", PluginBmp(kPattern));
  fs::create_directory(work_ / "rodir");
  for (const char* name : {"r.svg", "rodir/f.svg", "rodir/g.svg"})
    Spit(work_ / name, Text("old\n"));
  // Replacing a file by renaming another over it asks for write permission on the folder only, so
  // a refusal here has to come from looking at the file's own mode.
  fs::permissions(work_ / "r.svg",
                  fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  fs::permissions(work_ / "rodir/f.svg",
                  fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  fs::permissions(
      work_ / "rodir/g.svg",
      fs::perms::all & ~(fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec));
  unprivileged::Give(work_, *runAs_);
  unprivileged::Give(work_ / "rodir", *runAs_);
  // Mode 0555 lets the user list and enter the folder but make, rename or remove nothing in it. It
  // comes after the files are in place, since an ordinary user could no longer add them.
  fs::permissions(work_ / "rodir", fs::perms::owner_read | fs::perms::owner_exec |
                                       fs::perms::group_read | fs::perms::group_exec |
                                       fs::perms::others_read | fs::perms::others_exec);
  const struct {
    const char* output;
    int status;
    const char* err;
  } cases[] = {
      {"r.svg", 1, "quilvex: r.svg: Permission denied\n"},
      {"rodir/f.svg", 1, "quilvex: rodir/f.svg: Permission denied\n"},
      // Writable, in a folder where no file can be made: written in place.
      {"rodir/g.svg", 0, ""},
      {"rodir/new.svg", 1, "quilvex: rodir/new.svg: cannot create: Permission denied\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.output);
    const Outcome r = Start({"quilvex", "in.bmp", "-o", c.output});
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.err);
  }
  EXPECT_EQ(Slurp(work_ / "r.svg"), "old\n");
  EXPECT_EQ(Slurp(work_ / "rodir/f.svg"), "old\n");
  EXPECT_THAT(Slurp(work_ / "rodir/g.svg"), testing::HasSubstr("<svg"));
  EXPECT_EQ(WorkFiles(), (std::vector<std::string>{"in.bmp", "r.svg", "rodir"}));
  // An ordinary user needs the write bit back before TearDown can remove what is inside.
  fs::permissions(work_ / "rodir", fs::perms::owner_all);
  EXPECT_EQ(fs::hard_link_count(work_ / "rodir/g.svg"), 1u);
  std::vector<std::string> inRodir;
  for (const auto& e : fs::directory_iterator(work_ / "rodir"))
    inRodir.push_back(e.path().filename());
  std::sort(inRodir.begin(), inRodir.end());
  EXPECT_EQ(inRodir, (std::vector<std::string>{"f.svg", "g.svg"}));
}

TEST_F(CliOutput, RootKeepsAnotherUsersFileTheirs) {
  const std::optional<unprivileged::User> other = unprivileged::Find();
  if (!other || !other->becomeIt) GTEST_SKIP() << "needs root, to write over another user's file";
  Spit(work_ / "in.bmp", PluginBmp(kPattern));
  Spit(work_ / "theirs.svg", Text("old\n"));
  ASSERT_EQ(chown((work_ / "theirs.svg").c_str(), other->uid, other->gid), 0);
  // runAs_ stays unset, so the program runs with the rights of the test itself, which is root
  // here.
  const Outcome r = Start({"quilvex", "in.bmp", "-o", "theirs.svg"});
  EXPECT_EQ(r.status, 0) << r.err;
  struct stat st;
  ASSERT_EQ(stat((work_ / "theirs.svg").c_str(), &st), 0);
  // A new file renamed over the old one would belong to root unless its owner were set again.
  EXPECT_EQ(st.st_uid, other->uid);
  EXPECT_EQ(st.st_gid, other->gid);
  EXPECT_THAT(Slurp(work_ / "theirs.svg"), testing::HasSubstr("<svg"));
}

TEST_F(CliOutput, LinksLeadToTheFileTheyName) {
  Spit(work_ / "in.bmp", PluginBmp(kPattern));
  fs::create_directory(work_ / "real");
  Spit(work_ / "real" / "target.svg", Text("old\n"));
  // Mode 0600 is narrower than what a new file commonly gets, so a replacement that did not take
  // over the mode would show below.
  fs::permissions(work_ / "real" / "target.svg", fs::perms::owner_read | fs::perms::owner_write);
  // A relative target counts from the link's own folder, so link.svg leads to real/hop.svg and
  // that to real/target.svg; taken from the work folder, target.svg would not be found.
  fs::create_symlink("target.svg", work_ / "real" / "hop.svg");
  fs::create_symlink("real/hop.svg", work_ / "link.svg");
  Outcome r = Start({"quilvex", "in.bmp", "-o", "link.svg"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::is_symlink(work_ / "link.svg"));
  EXPECT_TRUE(fs::is_symlink(work_ / "real" / "hop.svg"));
  EXPECT_THAT(Slurp(work_ / "real" / "target.svg"), testing::HasSubstr("<svg"));
  EXPECT_EQ(fs::status(work_ / "real" / "target.svg").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  // A link to a file not there yet makes that file.
  fs::create_symlink("real/new.pgm", work_ / "dangling.pgm");
  r = Start({"quilvex", "-g", "in.bmp", "-o", "dangling.pgm"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::is_symlink(work_ / "dangling.pgm"));
  std::string why, raster;
  CheckGreymap(Slurp(work_ / "real" / "new.pgm"), 5, 3, &why, &raster);
  EXPECT_EQ(why, "");
  // WorkFiles does not look into subfolders, so the target's folder is listed here to catch a
  // temporary file left beside it.
  std::vector<std::string> real;
  for (const auto& e : fs::directory_iterator(work_ / "real"))
    real.push_back(e.path().filename().string());
  std::sort(real.begin(), real.end());
  EXPECT_EQ(real, (std::vector<std::string>{"hop.svg", "new.pgm", "target.svg"}));
  // A failed run through a link leaves the file it names as it was.
  r = Start({"quilvex", "missing.bmp", "-o", "link.svg"});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(Slurp(work_ / "real" / "target.svg"), testing::HasSubstr("<svg"));
}

TEST_F(CliOutput, StreamsAreWrittenInPlace) {
  Spit(work_ / "in.bmp", PluginBmp(kPattern));
  const std::string svg = Start({"quilvex", "in.bmp"}).out;
  ASSERT_THAT(svg, testing::HasSubstr("<svg"));
  // A pipe with a reader at the other end.
  ASSERT_EQ(mkfifo((work_ / "fifo").c_str(), 0600), 0);
  std::string piped;
  // Opening a pipe blocks until its other end is opened too, and Start waits for the program to
  // end, so the reader needs its own thread.
  std::thread reader([&] { piped = Slurp(work_ / "fifo"); });
  Outcome r = Start({"quilvex", "in.bmp", "-o", "fifo"});
  reader.join();
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(piped, svg);
  EXPECT_TRUE(fs::is_fifo(work_ / "fifo"));
  // The standard output by name, and a link to it.
  r = Start({"quilvex", "in.bmp", "-o", "/dev/stdout"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, svg);
  // The process that opens /proc/self/fd/1 gets its own standard output, so in the child this
  // leads to the file that Start reads back.
  fs::create_symlink("/proc/self/fd/1", work_ / "out.svg");
  r = Start({"quilvex", "in.bmp", "-o", "out.svg"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, svg);
  EXPECT_TRUE(fs::is_symlink(work_ / "out.svg"));
  EXPECT_TRUE(fs::is_symlink("/dev/stdout"));
}
#endif

}  // namespace
