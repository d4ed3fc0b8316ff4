/*
 * Turns the argument words into a HostOptions in one pass from left to right, ending early at an
 * error or a help request. An option with a value consumes the word after it, and words that are
 * no options are gathered until the pass is over and then become the three paths. Fields are
 * written as their words are met, so options may be partly filled after a false return.
 */
#include "options.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace {

// The whole text must be a decimal number in int range: "12x" leaves end at the x and fails. Empty
// text is refused first, because strtol would answer 0 with end at the terminator.
bool ParseInt(const std::string& text, int* value) {
  if (text.empty()) return false;
  errno = 0;
  char* end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || v < INT_MIN || v > INT_MAX) return false;
  *value = static_cast<int>(v);
  return true;
}

// Cuts at the first separator: "A=B=3" gives "A" and "B=3", which --track refuses as a number but
// --rename-track takes as the new name.
bool SplitPair(const std::string& text, char separator, std::string* left, std::string* right) {
  const size_t at = text.find(separator);
  if (at == std::string::npos) return false;
  *left = text.substr(0, at);
  *right = text.substr(at + 1);
  return true;
}

}  // namespace

bool ParseHostOptions(const std::vector<std::string>& arguments, HostOptions* options,
                      std::string* error) {
  std::vector<std::string> positional;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& word = arguments[i];
    // Advances the loop's own i, so the value is not looked at again as an option, even if it
    // starts with a dash.
    auto value = [&](std::string* out) {
      if (i + 1 >= arguments.size()) {
        *error = word + " needs a value";
        return false;
      }
      *out = arguments[++i];
      return true;
    };
    std::string text, left, right;
    if (word == "--help" || word == "-h") {
      options->help = true;
      return true;
    }
    if (word == "--saving") {
      options->saving = true;
    } else if (word == "--quiet") {
      options->quiet = true;
    } else if (word == "--track") {
      int number = 0;
      if (!value(&text)) return false;
      if (!SplitPair(text, '=', &left, &right) || !ParseInt(right, &number)) {
        *error = "--track wants NAME=INTEGER, not '" + text + "'";
        return false;
      }
      options->trackValues.emplace_back(left, number);
    } else if (word == "--rename-track") {
      if (!value(&text)) return false;
      if (!SplitPair(text, '=', &left, &right)) {
        *error = "--rename-track wants OLD=NEW, not '" + text + "'";
        return false;
      }
      options->renames.emplace_back(left, right);
    } else if (word == "--max") {
      if (!value(&text)) return false;
      if (!SplitPair(text, 'x', &left, &right) || !ParseInt(left, &options->maxWidth) ||
          !ParseInt(right, &options->maxHeight) || options->maxWidth < 1 ||
          options->maxHeight < 1 || options->maxWidth > 32768 || options->maxHeight > 32768) {
        *error = "--max wants WIDTHxHEIGHT, each 1 to 32768, not '" + text + "'";
        return false;
      }
    } else if (word == "--report") {
      if (!value(&options->reportPath)) return false;
    } else if (word == "--table") {
      if (!value(&options->tablePath)) return false;
    } else if (word.size() > 1 && word[0] == '-' && word != "-") {
      *error = "unknown option " + word;
      return false;
    } else {
      // A lone dash is too short for the option test above, so it lands here as a path.
      positional.push_back(word);
    }
  }
  if (positional.size() != 3) {
    *error = "wants PLUGIN INPUT OUTPUT";
    return false;
  }
  options->pluginPath = positional[0];
  options->inputPath = positional[1];
  options->outputPath = positional[2];
  return true;
}
