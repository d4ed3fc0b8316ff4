// Pictures of one ink on one paper must trace byte for byte as the reference
// program (today's build) traces them: reading the ink and paper levels
// locally must not change a picture whose levels are the same everywhere.
#include <cstdio>

#include "grey_bench.h"
#include "render/render.h"

namespace bench {

namespace {

// A picture and the table row it counts under. Pictures of one source must stand next to each
// other, because the table is made from runs of equal names.
struct Picture {
  std::string source;
  GreyFrame frame;
};

// The plug-in's command at scale 1 (one thread), as a greymap or as SVG.
std::vector<std::string> PluginArgs(const TracerProgram& program, const std::string& in, bool svg,
                                    const std::string& out) {
  std::vector<std::string> args{"--scale", "1.00",           "--turdsize", "2",  "--alphamax",
                                "1.0",     "--opttolerance", "0.2",        "-j", "1",
                                in};
  for (const std::string& e : program.extra) args.push_back(e);
  args.insert(args.end(), {svg ? "-s" : "-g", "-o", out});
  return args;
}

// Traces one picture and takes the output into bytes; error is set only on failure. The output
// file is removed after reading, so that the next program, given the same path, cannot have this
// one's result taken for its own.
bool Output(const TracerProgram& program, const std::string& in, bool svg, const std::string& out,
            std::string& bytes, std::string& error) {
  const RunResult run = RunProgram(program.path, PluginArgs(program, in, svg, out));
  if (!run.ok || !ReadText(out, bytes)) {
    error = run.ok ? "unreadable output " + out : run.message;
    return false;
  }
  std::remove(out.c_str());
  return true;
}

}  // namespace

void UniformCheck(const BenchSetup& setup, const std::vector<Group>& uniform, Tally& tally) {
  std::printf(
      "\nuniform pictures against the reference: each glyph and shape case at full contrast\n"
      "(ink 0, paper 255) and low contrast (64 on 192), and the text page and large shapes\n"
      "at 1920x1080, traced with the plug-in's command (scale 1, -g) and as SVG (-s) by this\n"
      "program and by the reference; target: every output byte for byte the same.\n");
  // Without a reference nothing enters the tally, so the check neither passes nor fails.
  if (setup.reference.path.empty()) {
    std::printf("not checked: no --reference PATH (a build of the tracer before the change)\n");
    return;
  }
  std::vector<Picture> pictures;
  for (const Contrast contrast : {kFullContrast, kLowContrast})
    for (const Group& g : uniform)
      for (const Tracing& shape : g.shapes)
        pictures.push_back(
            {contrast.ink == 0 ? "cases, full contrast" : "cases, low contrast",
             GreyPicture(RenderCoverage(shape, 1), shape.width, shape.height, contrast)});
  pictures.push_back({"1080p frames", TextPage(1920, 1080)});
  pictures.push_back({"1080p frames", LargeShapes(1920, 1080)});
  // Entry 2 * picture + kind, so 7 is the SVG of picture 3 (7 / 2 = 3, 7 % 2 = 1). The -1 stays
  // where a run fails and, being nonzero, counts as differing below.
  std::vector<int> differ(pictures.size() * 2, -1);  // [picture][greymap, svg]: 1 differs
  Failures failures;
  // Each task writes only its own entry of differ, and the vector never grows meanwhile. File
  // names carry the worker number, so tasks running at once do not share files.
  ForEachParallel(static_cast<int>(differ.size()), setup.workers, [&](int i, int worker) {
    const Picture& p = pictures[i / 2];
    const bool svg = i % 2 == 1;
    const std::string in = setup.WorkerFile(worker, "uniform.pgm");
    const std::string out = setup.WorkerFile(worker, svg ? "uniform.svg" : "uniform-out.pgm");
    // Set beforehand for the case that WritePgm fails, when Output is not reached; a failing
    // Output overwrites it.
    std::string mine, theirs, error = "cannot write " + in;
    // The two programs run one after the other on the same input and output paths, and the
    // reference is skipped once this program has failed.
    if (WritePgm(p.frame, in) && Output(setup.tracer, in, svg, out, mine, error) &&
        Output(setup.reference, in, svg, out, theirs, error))
      differ[i] = mine != theirs;
    else
      failures.Add(p.source, error);
  });
  failures.Report("uniform pictures");
  std::printf("%-22s %8s %16s %16s\n", "pictures", "count", "greymaps differ", "SVGs differ");
  int total[2] = {};
  // Each turn takes one run of equal sources, from first up to but not including last, and prints
  // it as a row. The two 1080p frames, for example, form a row with count 2.
  for (std::size_t first = 0; first < pictures.size();) {
    std::size_t last = first;
    int count[2] = {};
    while (last < pictures.size() && pictures[last].source == pictures[first].source) {
      // Both 1 (differs) and -1 (failed) add to the count; only 0 is a match.
      for (int kind = 0; kind < 2; ++kind) count[kind] += differ[2 * last + kind] != 0;
      ++last;
    }
    std::printf("%-22s %8zu %16d %16d\n", pictures[first].source.c_str(), last - first, count[0],
                count[1]);
    total[0] += count[0];
    total[1] += count[1];
    first = last;
  }
  const bool greymaps = tally.Check(total[0] == 0, false);
  const bool svgs = tally.Check(total[1] == 0, false);
  std::printf("uniform pictures: greymaps %s, SVGs %s (a failed run counts as differing)\n",
              PassText(greymaps), PassText(svgs));
}

}  // namespace bench
