// Typefaces beyond DejaVu, from Debian's font packages: one face of each
// kind to tune on and another of the same kind held out, with glyph strings
// to match (the held-out faces get strings of their own too).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "cases.h"
#include "glyphs.h"

namespace bench {

enum class Script { Latin, Japanese };

struct FaceSpec {
  const char* kind;  // "Mincho", "serif italic", ...
  const char* name;
  const char* path;
  const char* package;  // the Debian package that installs it
  Script script;
  bool heldOut;
};

struct Face {
  FaceSpec spec;
  std::shared_ptr<GlyphSource> source;
};

// Every face of the table that opens; prints one line for each face found
// and for each one missing (left out).
std::vector<Face> OpenFaces();

// The glyphs a face is measured on, and the word of the motion sequences.
std::u32string FaceGlyphs(const FaceSpec& face);
std::u32string FaceWord(const FaceSpec& face);

// The glyph sizes of the face groups.
inline constexpr int kFaceSizes[] = {12, 16, 24, 40};

// One group per face and size, "<face> <ppem> px/em", each glyph framed by
// its own extent at a sub-pixel offset; held-out faces or tuned ones.
std::vector<Group> FaceGroups(const std::vector<Face>& faces, bool heldOut);

// One line of `text` in `face` at `ppem` starting at (x, baseline); returns
// the pen position after it.
double AppendText(GlyphSource& face, Tracing& tracing, const std::u32string& text, int ppem,
                  double x, double baseline);

// The smallest box holding every point and control point of the outlines.
struct Bounds {
  double left = 0, top = 0, right = 0, bottom = 0;
};
Bounds OutlineBounds(const Tracing& tracing);

// UTF-8 of a code point string, for printing.
std::string Utf8(const std::u32string& text);

}  // namespace bench
