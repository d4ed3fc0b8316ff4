// Glyph outlines of a font, read unhinted, as traced outlines.
#pragma once

#include <memory>
#include <string>

#include "tracing.h"

namespace bench {

class GlyphSource {
 public:
  // Empty when the font cannot be opened.
  static std::unique_ptr<GlyphSource> Open(const std::string& path);
  ~GlyphSource();

  // Adds the outlines of `codepoint` at `ppem` pixels per em with its origin
  // at (x, baseline); returns the advance in pixels.
  double Append(Tracing& tracing, unsigned codepoint, int ppem, double x, double baseline);
  // Whether the font maps `codepoint` to a glyph of its own.
  bool Has(unsigned codepoint) const;

 private:
  GlyphSource() = default;
  struct Impl;
  Impl* impl_ = nullptr;
};

}  // namespace bench
