/*
 * Turns the program's arguments into an Options, and holds the texts the program prints about
 * itself. ParseCommandLine walks the arguments once, left to right: an option is looked up in one
 * table, its value is checked, and Apply stores it, so the last of a repeated option wins. The
 * first bad argument ends the walk with a Failure that names it. The backend is settled only after
 * the walk, because -g or -s may follow -o.
 */
#include "cli/options.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <string_view>
#include <vector>

#include "file.h"
#include "read/image.h"

#ifndef QUILVEX_VERSION
// Stands in only when the build defines no version.
#define QUILVEX_VERSION "0.1.0"
#endif

namespace {

// Joins pieces by appending (GCC 12 warns falsely on chains of operator+).
std::string Cat(std::initializer_list<std::string_view> parts) {
  std::string s;
  for (std::string_view p : parts) s.append(p);
  return s;
}

// The top of a range without one.
constexpr double kNoLimit = std::numeric_limits<double>::max();

// The option becomes the Failure's subject and `why` its what(). Being [[noreturn]], it lets
// ParseTurnPolicy end on a call to it without returning a value.
[[noreturn]] void Fail(std::string_view option, std::string_view why) {
  throw Failure(std::string(option), std::string(why));
}

// A number's digits: a plus sign before them is a sign like any other.
std::string_view Digits(std::string_view text) {
  // from_chars accepts a minus sign but no plus, so one plus is cut: "+5" is read as "5". "++5",
  // "+-5" and a lone "+" are left whole and then refused as no number.
  if (text.size() > 1 && text[0] == '+' && text[1] != '+' && text[1] != '-') return text.substr(1);
  return text;
}

// `range` describes [lo, hi] (or (lo, hi] when loOpen) for the message.
double ParseNumber(std::string_view name, std::string_view text, double lo, double hi, bool loOpen,
                   const char* range) {
  const std::string_view digits = Digits(text);
  double v = 0;
  const char* end = digits.data() + digits.size();
  // from_chars ignores the locale, so the decimal point is a dot everywhere. It stops at the first
  // character it cannot use, hence the test that ptr reached the end: "1.5x" is refused.
  const auto [ptr, ec] = std::from_chars(digits.data(), end, v);
  const bool tooFar = ec == std::errc::result_out_of_range;
  // "inf" and "nan" are read without an error, so isfinite has to catch them. A number past a
  // double's range is let through here, since its text is still a number.
  if (digits.empty() || ptr != end || (ec != std::errc() && !tooFar) ||
      (!tooFar && !std::isfinite(v)))
    Fail(name, Cat({"'", text, "' is not a number"}));
  // from_chars gives the same error for 1e999 and 1e-999; strtod tells them apart, with infinity
  // for the first and a value at or next to 0 for the second.
  if (tooFar) {
    // Past what a double holds: too large, or so small it is 0.
    if (std::isinf(std::strtod(std::string(digits).c_str(), nullptr))) {
      // A range such as "0 or more" would not explain why 1e999 is refused, so the message says it
      // is too large.
      if (hi == kNoLimit) Fail(name, Cat({text, " is too large"}));
      Fail(name, Cat({text, " is out of range (", range, ")"}));
    }
    // A vanishing value counts as 0: --alphamax 1e-999 is accepted as 0, while --gamma 1e-999 is
    // refused below, as its range leaves 0 out.
    v = 0;
  }
  const bool below = loOpen ? !(v > lo) : v < lo;
  if (below || v > hi) Fail(name, Cat({text, " is out of range (", range, ")"}));
  return v;
}

// `range` describes [lo, hi] for a value below it; above it, the message
// gives both ends.
int ParseInteger(std::string_view name, std::string_view text, long long lo, long long hi,
                 const char* range) {
  const std::string_view digits = Digits(text);
  long long v = 0;
  const char* end = digits.data() + digits.size();
  const auto [ptr, ec] = std::from_chars(digits.data(), end, v);
  // "2.5" stops at the dot and is refused here. A number too long for a long long is still whole,
  // so it goes on to the range message.
  if (digits.empty() || ptr != end || (ec != std::errc() && ec != std::errc::result_out_of_range))
    Fail(name, Cat({"'", text, "' is not a whole number"}));
  // On overflow v was not set, so the error code is tested before v. A huge negative number ends
  // here as well.
  if (ec == std::errc::result_out_of_range || v > hi)
    Fail(name,
         Cat({text, " is out of range (", std::to_string(lo), " to ", std::to_string(hi), ")"}));
  if (v < lo) Fail(name, Cat({text, " is out of range (", range, ")"}));
  // Loses nothing: the widest range passed in is 0 to 2147483647, and v is within its range by
  // now.
  return static_cast<int>(v);
}

// Words must match exactly, so "Left" is refused. The message spells the list out by hand and has
// to follow the table.
TurnPolicy ParseTurnPolicy(std::string_view name, std::string_view text) {
  static const struct {
    const char* word;
    TurnPolicy policy;
  } kPolicies[] = {{"minority", TurnPolicy::Minority}, {"majority", TurnPolicy::Majority},
                   {"black", TurnPolicy::Black},       {"white", TurnPolicy::White},
                   {"left", TurnPolicy::Left},         {"right", TurnPolicy::Right}};
  for (const auto& p : kPolicies)
    if (text == p.word) return p.policy;
  Fail(name, Cat({"'", text, "' is not one of minority, majority, black, white, left, right"}));
}

// What Apply switches on. A new option needs a value here, a row in kOptions, a case in Apply and
// its lines in UsageText.
enum class Id {
  Greymap,
  Svg,
  Output,
  Scale,
  Turdsize,
  Alphamax,
  Opttolerance,
  Blacklevel,
  Invert,
  Binary,
  Turnpolicy,
  Gamma,
  Threads,
  Help,
  Version,
  Timings
};

// Ties an option's spellings to its Id. takesValue decides whether LongOption and ShortOptions
// look for a value at all; for a flag, Apply gets an empty one.
struct OptionInfo {
  char shortName;  // 0: long form only
  const char* longName;
  Id id;
  bool takesValue;
};

// Searched from the top, so a spelling used twice would reach its first row only. Case counts: -o
// is the output, -O the curve tolerance.
constexpr OptionInfo kOptions[] = {
    {'g', "greymap", Id::Greymap, false},
    {'s', "svg", Id::Svg, false},
    {'o', "output", Id::Output, true},
    {0, "scale", Id::Scale, true},
    {'t', "turdsize", Id::Turdsize, true},
    {'a', "alphamax", Id::Alphamax, true},
    {'O', "opttolerance", Id::Opttolerance, true},
    {'k', "blacklevel", Id::Blacklevel, true},
    {'i', "invert", Id::Invert, false},
    {0, "binary", Id::Binary, false},
    {'z', "turnpolicy", Id::Turnpolicy, true},
    {0, "gamma", Id::Gamma, true},
    {'j', "threads", Id::Threads, true},
    {'h', "help", Id::Help, false},
    {'v', "version", Id::Version, false},
    {0, "timings", Id::Timings, false},
};

// `name` is the option as typed, -t or --turdsize, so that messages quote what the user wrote.
// Values are checked before they are stored.
void Apply(Options& o, const OptionInfo& info, std::string_view name, std::string_view value) {
  switch (info.id) {
    case Id::Greymap:
      o.backend = Backend::Greymap;
      // Besides being quoted by FormatWarning, a name here tells ParseCommandLine that the format
      // was chosen, so OUTPUT's extension no longer decides it.
      o.backendOption = std::string(name);
      break;
    case Id::Svg:
      o.backend = Backend::Svg;
      o.backendOption = std::string(name);
      break;
    case Id::Output:
      // An empty value comes from --output= or from an empty argument after -o.
      if (value.empty()) Fail(name, "needs a file name");
      o.output = std::string(value);
      break;
    case Id::Scale:
      o.scale = ParseNumber(name, value, 0.01, 10.0, false, "0.01 to 10");
      break;
    case Id::Turdsize:
      // The top is the largest 32-bit int, since the result is stored as an int.
      o.trace.turdsize = ParseInteger(name, value, 0, 2147483647, "0 or more");
      break;
    case Id::Alphamax:
      o.trace.alphamax = ParseNumber(name, value, 0.0, kNoLimit, false, "0 or more");
      break;
    case Id::Opttolerance:
      o.trace.opttolerance = ParseNumber(name, value, 0.0, kNoLimit, false, "0 or more");
      break;
    case Id::Blacklevel:
      o.blacklevel = ParseNumber(name, value, 0.0, 1.0, false, "0 to 1");
      break;
    case Id::Invert:
      o.invert = true;
      break;
    case Id::Binary:
      o.binary = true;
      break;
    case Id::Turnpolicy:
      o.trace.turnPolicy = ParseTurnPolicy(name, value);
      break;
    case Id::Gamma:
      o.gamma = ParseNumber(name, value, 0.0, kNoLimit, true, "above 0");
      break;
    case Id::Threads:
      // 0 is kept as it is; RunPipeline has ResolveThreads turn it into a count.
      o.threads = ParseInteger(name, value, 0, 1024, "0 to 1024");
      break;
    case Id::Help:
      // Only noted: parsing goes on, so a bad option after --help still fails.
      o.help = true;
      break;
    case Id::Version:
      o.version = true;
      break;
    case Id::Timings:
      o.timings = true;
      break;
  }
}

// The arguments still to be read, one at a time, after the program's name.
struct Arguments {
  // Held by reference, and Take returns views into its strings, so the vector must outlive both
  // this and the views.
  const std::vector<std::string>& all;
  std::size_t next = 1;
  bool More() const { return next < all.size(); }
  // Call only when More() is true.
  std::string_view Take() { return all[next++]; }
};

const OptionInfo* FindLong(std::string_view key) {
  for (const OptionInfo& s : kOptions)
    if (key == s.longName) return &s;
  return nullptr;
}

// Rows without a short form hold 0 and are skipped, so a zero character matches none of them.
const OptionInfo* FindShort(char c) {
  for (const OptionInfo& s : kOptions)
    if (s.shortName != 0 && s.shortName == c) return &s;
  return nullptr;
}

// --name, --name=VALUE or --name VALUE.
void LongOption(Options& o, std::string_view arg, Arguments& args) {
  const std::string_view body = arg.substr(2);
  // The first '=' splits, so --output=a=b names the file "a=b". Without one, eq is npos and substr
  // takes the whole body as the key.
  const std::size_t eq = body.find('=');
  const std::string_view key = body.substr(0, eq);
  std::string name = "--";
  name.append(key);
  const OptionInfo* info = FindLong(key);
  if (!info) Fail(name, "unknown option (see --help)");
  std::string_view value;
  if (info->takesValue) {
    // An '=' settles the value even when nothing follows it: --output= gives an empty value and
    // leaves the next argument alone.
    if (eq != std::string_view::npos) {
      value = body.substr(eq + 1);
    } else if (args.More()) {
      // Taken whatever it looks like: in "--scale -g", "-g" becomes the value and is refused as no
      // number.
      value = args.Take();
    } else {
      Fail(name, "needs a value");
    }
  } else if (eq != std::string_view::npos) {
    // Even a bare '=' is refused, as in --invert=.
    Fail(name, "takes no value");
  }
  Apply(o, *info, name, value);
}

// A cluster of short options; one that takes a value ends it.
void ShortOptions(Options& o, std::string_view arg, Arguments& args) {
  // In -gt5, g is applied at k = 1, then t at k = 2 takes "5" and ends the loop. In "-gt 5"
  // nothing follows t, so it takes the next argument.
  for (std::size_t k = 1; k < arg.size(); ++k) {
    std::string name = "-";
    name += arg[k];
    const OptionInfo* info = FindShort(arg[k]);
    if (!info) Fail(name, "unknown option (see --help)");
    if (!info->takesValue) {
      Apply(o, *info, name, {});
      continue;
    }
    std::string_view value;
    if (k + 1 < arg.size()) {
      // The rest is the value even if it spells options: -og writes to a file named "g". An '=' is
      // not skipped either, so -t=5 fails on "=5".
      value = arg.substr(k + 1);
    } else if (args.More()) {
      value = args.Take();
    } else {
      Fail(name, "needs a value");
    }
    Apply(o, *info, name, value);
    return;
  }
}

// The extension of a file name, without its dot: "" for none, for a name
// that only begins with a dot, and for standard output.
std::string_view Extension(const std::string& path) {
  // The directory is cut off first, so that the dot in "out.d/picture" is not taken for the start
  // of an extension.
  const std::string_view name = std::string_view(path).substr(DirectoryPart(path).size());
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return name.substr(dot + 1);
}

bool SameLetters(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // tolower is undefined for negative values other than EOF, and a plain char may be
           // negative, hence the casts.
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// Whether `extension` is one the backend's files usually have. A PGM is
// one kind of PNM, so .pnm takes the greymap too.
bool UsualExtension(Backend backend, std::string_view extension) {
  if (backend == Backend::Svg) return SameLetters(extension, "svg");
  return SameLetters(extension, "pgm") || SameLetters(extension, "pnm");
}

}  // namespace

// Empty when no option chose the format or the name has no extension. Otherwise any extension but
// the backend's own warns: -g with out.svg, and also -s with out.txt.
std::string FormatWarning(const Options& o) {
  const std::string_view extension = Extension(o.output);
  if (o.backendOption.empty() || extension.empty() || UsualExtension(o.backend, extension))
    return {};
  return Cat({"warning: writing ", o.backend == Backend::Svg ? "SVG" : "a greymap (PGM)", " as ",
              o.backendOption, " asks, though the name ends in .", extension});
}

Options ParseCommandLine(const std::vector<std::string>& arguments) {
  Options o;
  bool optionsEnded = false;
  Arguments args{arguments};
  while (args.More()) {
    const std::string_view arg = args.Take();
    // The order of the tests matters: after "--" even "--help" is a file name, and "-" alone names
    // an input. The size test comes before arg[0], so an empty argument is never indexed; it
    // counts as an input name.
    if (optionsEnded || arg == "-" || arg.size() < 2 || arg[0] != '-') {
      // inputNamed is tested because `input` already holds "-" by default; so "- a.png" is refused
      // as two inputs.
      if (o.inputNamed)
        Fail(arg, Cat({"only one input file may be given (already have ", o.input, ")"}));
      o.input = std::string(arg);
      o.inputNamed = true;
    } else if (arg == "--") {
      optionsEnded = true;
    } else if (arg.substr(0, 2) == "--") {
      LongOption(o, arg, args);
    } else {
      ShortOptions(o, arg, args);
    }
  }
  // Done last, when both the option and the final OUTPUT are known: out.PGM without -s gives a
  // greymap, while out.png or standard output stays SVG.
  if (o.backendOption.empty() && UsualExtension(Backend::Greymap, Extension(o.output)))
    o.backend = Backend::Greymap;
  return o;
}

// The limits are put in from their constants and follow them; the defaults and ranges are written
// by hand and must be kept in step with Options and Apply.
std::string UsageText() {
  return Cat(
      {"Usage: quilvex [options] [INPUT] [-o OUTPUT]\n"
       "Traces the black shapes of a picture into smooth outlines and writes them as\n"
       "SVG, or rendered back as an antialiased greymap (binary PGM).\n"
       "\n"
       "INPUT is a BMP, PBM/PGM/PPM (P1-P6), PNG, JPEG or GIF file, recognised by its\n"
       "content; without INPUT, or with -, the picture is read from standard input.\n"
       "\n"
       "Output:\n"
       "  -s, --svg               write SVG\n"
       "  -g, --greymap           write an antialiased greymap (binary PGM)\n"
       "                          without either, OUTPUT's name chooses: .pgm or .pnm\n"
       "                          a greymap, any other (and standard output) SVG; an\n"
       "                          option the name disagrees with wins, with a warning\n"
       "  -o, --output FILE       write to FILE (replaced only once complete);\n"
       "                          without it, or with -, write to standard output\n"
       "      --scale F           output pixels per input pixel, 0.01 to 10 (default 1);\n"
       "                          for SVG it scales the coordinates\n"
       "      --gamma F           gamma of the greymap's antialiasing, above 0;\n"
       "                          1 is plain linear coverage (default 2.2)\n"
       "\n"
       "Splitting foreground from background:\n"
       "  -k, --blacklevel F      a pixel is foreground when its luma is below F x 255,\n"
       "                          0 to 1 (default 0.5)\n"
       "  -i, --invert            swap foreground and background before tracing\n"
       "      --binary            trace the thresholded picture alone; without it the\n"
       "                          greys place each edge within its pixels, which draws\n"
       "                          antialiased and video pictures truer and keeps\n"
       "                          slowly moving edges steady; a picture of pure black\n"
       "                          and white traces the same either way\n"
       "\n"
       "Tracing:\n"
       "  -t, --turdsize N        drop outlines enclosing at most N pixels: speckles\n"
       "                          and tiny holes (default 2)\n"
       "  -z, --turnpolicy P      how ambiguous diagonal corners connect: minority,\n"
       "                          majority, black, white, left or right (default minority)\n"
       "  -a, --alphamax F        corner threshold, 0 or more: 0 gives a polygon,\n"
       "                          4/3 or more no corners at all (default 1.0)\n"
       "  -O, --opttolerance F    how far joined curves may stray, in input pixels;\n"
       "                          0 turns joining off (default 0.2)\n"
       "  -j, --threads N         worker threads, 0 to 1024; 0 is one per processor\n"
       "                          (default 0)\n"
       "\n"
       "  -h, --help              show this text\n"
       "  -v, --version           show the version\n"
       "\n"
       "Options take their value as --opt VALUE, --opt=VALUE, -x VALUE or -xVALUE.\n"
       "Errors print one line and exit with status 1, leaving OUTPUT as it was.\n"
       "Without INPUT, and a terminal for standard input, this text shows (status 2).\n"
       "\n"
       "Limits: a picture may be ",
       std::to_string(kMaxInputSide), " pixels a side and ",
       std::to_string(ReadOptions{}.maxPixels),
       " pixels in all,\n"
       "its greymap ",
       std::to_string(kMaxGreymapBytes), " bytes. Decoded at a byte a channel, a PNG may take\n",
       std::to_string(kMaxPngDecodedBytes), " bytes and a JPEG ",
       std::to_string(kMaxJpegDecodedBytes), "; a GIF, at 4 bytes a pixel, ",
       std::to_string(kMaxGifDecodedBytes),
       ".\n"
       "\n"
       "Examples:\n"
       "  quilvex drawing.png -o drawing.svg\n"
       "  quilvex --scale 4 -g scan.bmp -o smooth.pgm\n"});
}

// Joined by the compiler, so QUILVEX_VERSION must be a string literal.
const char* VersionText() { return "quilvex " QUILVEX_VERSION "\n"; }
