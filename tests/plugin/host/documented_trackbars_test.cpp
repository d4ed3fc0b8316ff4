// The readmes and scripts/trace-video list the trackbars in their own words;
// they cannot include the settings, so this test holds them to it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "host/trackbar_settings.h"

namespace {

// One trackbar as a text or the settings state it. The defaulted comparison lets whole lists be
// compared, order included.
struct Listed {
  std::string name;
  int minimum, maximum, initial;
  bool operator==(const Listed&) const = default;
};

// Lets a failed comparison print readable entries, such as "scale 1..1000 (100)".
std::ostream& operator<<(std::ostream& out, const Listed& t) {
  return out << t.name << " " << t.minimum << ".." << t.maximum << " (" << t.initial << ")";
}

std::vector<Listed> FromSettings() {
  std::vector<Listed> listed;
  for (const TrackbarSetting& s : kTrackbarSettings) {
    listed.push_back({s.name, s.minimum, s.maximum, s.initial});
  }
  return listed;
}

// A file that cannot be opened gives an empty text, which the tests turn into a failure. Binary
// mode keeps carriage returns, so ListedIn has to strip them.
std::string SourceFile(const std::string& relative) {
  std::ifstream file(std::string(QUILVEX_SOURCE_DIR) + "/" + relative, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// Every line that `format` reads whole (a name and three numbers: minimum,
// maximum, default; then %n), in the file's order. With `rest`, any text
// may follow.
std::vector<Listed> ListedIn(const std::string& text, const char* format, bool rest) {
  std::vector<Listed> listed;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    char name[32];
    Listed t;
    // sscanf does not count %n, so it can answer 4 even when the text after the last number fails
    // to match. The -1 then remains and the line is rejected, for instance a README row without
    // its closing bar.
    int end = -1;
    if (std::sscanf(line.c_str(), format, name, &t.minimum, &t.maximum, &t.initial, &end) == 4 &&
        end >= 0 && (rest || static_cast<std::size_t>(end) == line.size())) {
      t.name = name;
      listed.push_back(t);
    }
  }
  return listed;
}

// One `declare -A NAME=([a]=1 [b]=2)` line of the script, as a map.
std::map<std::string, int> ShellArray(const std::string& script, const std::string& name) {
  std::map<std::string, int> values;
  // The leading newline ties the match to the start of a line, so an indented or commented
  // declaration is not found.
  const std::string head = "\ndeclare -A " + name + "=(";
  const std::size_t from = script.find(head);
  if (from == std::string::npos) return values;
  const std::size_t begin = from + head.size();
  // Without a closing bracket the length is huge and substr stops at the end of the script.
  std::istringstream entries(script.substr(begin, script.find(')', begin) - begin));
  for (std::string entry; entries >> entry;) {
    char key[32];
    int value = 0;
    int end = -1;
    // An entry with anything left over, such as "[scale]=100x", is dropped and so shows up as
    // missing in the comparison.
    if (std::sscanf(entry.c_str(), "[%31[a-z]]=%d%n", key, &value, &end) == 2 &&
        static_cast<std::size_t>(end) == entry.size()) {
      values[key] = value;
    }
  }
  return values;
}

// The lists must agree in order and number too, so a forgotten trackbar and a stray line that
// happens to fit the format both fail.
TEST(DocumentedTrackbarsTest, EveryReadmeListsTheFiltersTrackbars) {
  const struct {
    const char* file;
    const char* format;
    bool rest;
  } cases[] = {
      {"README.md", "| %31[a-z] | %d–%d | %d |%n", true},
      {"release/readme-en.txt", " %31[a-z] %d - %d, default %d%n", false},
      {"release/readme-ja.txt", " %31[a-z] %d ～ %d、初期値 %d%n", false},
      {"scripts/trace-video", " %31[a-z] %d-%d, default %d %n", true},  // the usage text
  };
  for (const auto& c : cases) {
    const std::string text = SourceFile(c.file);
    ASSERT_FALSE(text.empty()) << c.file;
    EXPECT_EQ(ListedIn(text, c.format, c.rest), FromSettings()) << c.file;
  }
}

TEST(DocumentedTrackbarsTest, TraceVideoChecksAndPassesTheFiltersValues) {
  const std::string script = SourceFile("scripts/trace-video");
  const std::size_t names = script.find("\nnames=(");
  ASSERT_NE(names, std::string::npos);
  // 8 is the length of "\nnames=(", newline included.
  const std::size_t namesBegin = names + 8;
  const std::map<std::string, int> lo = ShellArray(script, "lo");
  const std::map<std::string, int> hi = ShellArray(script, "hi");
  const std::map<std::string, int> initial = ShellArray(script, "value");
  std::string order;
  std::vector<Listed> listed;
  for (const auto& [name, value] : initial) {
    // A name without a bound gets -1, so the comparison below reports it instead of at() throwing.
    listed.push_back(
        {name, lo.count(name) ? lo.at(name) : -1, hi.count(name) ? hi.at(name) : -1, value});
  }
  std::vector<Listed> expected = FromSettings();
  for (const Listed& t : expected) order += (order.empty() ? "" : " ") + t.name;
  EXPECT_EQ(script.substr(namesBegin, script.find(')', namesBegin) - namesBegin), order);
  // The script's values come out of a map in name order, so the settings are sorted to match, but
  // only after `order` has been built in their own order.
  std::sort(expected.begin(), expected.end(),
            [](const Listed& a, const Listed& b) { return a.name < b.name; });
  EXPECT_EQ(listed, expected);
  // Names that occur only in lo or hi are never visited by the loop over `initial`; the sizes
  // reveal them.
  EXPECT_EQ(lo.size(), expected.size());
  EXPECT_EQ(hi.size(), expected.size());
}

}  // namespace
