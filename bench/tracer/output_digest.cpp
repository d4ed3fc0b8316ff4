// Digests of what a quilvex program writes for the speed frames and the
// fidelity cases, one line per input and output kind, and one for them all:
// two builds whose lines agree write the same bytes. Usage:
//   tracer_output_digest [path to quilvex] [--frames-only | --cases-only | --all]
//                        [option for every tracing]...
// Inputs go to a temporary folder; each is traced as a greymap (at scale 1,
// and at scale 4 with gamma 1 for the cases) and as SVG. The cases go in
// thresholded, then grey at full and at low contrast.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cases.h"
#include "frames.h"
#include "grey_pictures.h"
#include "render/render.h"

extern char** environ;

namespace {

std::uint64_t Fnv1a(const std::vector<unsigned char>& bytes) {
  std::uint64_t h = 1469598103934665603ull;
  for (unsigned char b : bytes) h = (h ^ b) * 1099511628211ull;
  return h;
}

bool ReadAll(const std::string& path, std::vector<unsigned char>& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  bytes.clear();
  unsigned char buffer[1 << 16];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;)
    bytes.insert(bytes.end(), buffer, buffer + n);
  std::fclose(f);
  return true;
}

// Runs the tracer; the digest of its output, or 0 when it failed.
std::vector<std::string> gExtra;  // options for every tracing

std::uint64_t Traced(const std::string& cli, const std::vector<std::string>& args,
                     const std::string& output) {
  std::vector<const char*> argv{cli.c_str()};
  for (const std::string& a : args) argv.push_back(a.c_str());
  for (const std::string& a : gExtra) argv.push_back(a.c_str());
  argv.push_back("-o");
  argv.push_back(output.c_str());
  argv.push_back(nullptr);
  pid_t pid;
  if (posix_spawn(&pid, cli.c_str(), nullptr, nullptr, const_cast<char**>(argv.data()), environ) !=
      0)
    return 0;
  int status = 0;
  waitpid(pid, &status, 0);
  std::vector<unsigned char> bytes;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !ReadAll(output, bytes)) return 0;
  std::remove(output.c_str());
  return Fnv1a(bytes);
}

bool WritePgm(const bench::GreyFrame& f, const std::string& path) {
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) return false;
  std::fprintf(out, "P5\n%d %d\n255\n", f.width, f.height);
  std::fwrite(f.grey.data(), 1, f.grey.size(), out);
  return std::fclose(out) == 0;
}

// The case drawn as the fidelity bench's binary input: exact coverage at
// base size, thresholded at one half.
bench::GreyFrame BinaryCase(const Tracing& shape) {
  bench::GreyFrame f;
  f.width = shape.width;
  f.height = shape.height;
  const std::vector<float> coverage = RenderCoverage(shape, 1);
  f.grey.resize(coverage.size());
  for (std::size_t i = 0; i < coverage.size(); ++i) f.grey[i] = coverage[i] >= 0.5f ? 0 : 255;
  return f;
}

struct Digest {
  std::uint64_t all = 1469598103934665603ull;
  int failed = 0;
  void Line(const std::string& name, const char* kind, std::uint64_t h) {
    std::printf("%-40s %-10s %016llx\n", name.c_str(), kind, static_cast<unsigned long long>(h));
    failed += h == 0;
    all = (all ^ h) * 1099511628211ull;
  }
};

}  // namespace

int main(int argc, char** argv) {
  const std::string cli = argc > 1 && argv[1][0] != 0 ? argv[1] : QUILVEX_CLI_PATH;
  const std::string only = argc > 2 ? argv[2] : "";
  for (int i = 3; i < argc; ++i) gExtra.push_back(argv[i]);
  char folder[] = "/tmp/quilvex-digest-XXXXXX";
  if (!mkdtemp(folder)) return 1;
  const std::string dir = folder;
  Digest d;

  if (only != "--cases-only") {
    std::string source;
    // The ffmpeg frames are left out where ffmpeg does not run.
    const std::pair<const char*, bench::GreyFrame> frames[] = {
        {"text page", bench::TextPage(1920, 1080)},
        {"large shapes", bench::LargeShapes(1920, 1080)},
        {"busy frame", bench::BusyFrame(1920, 1080, dir, &source)},
        {"mandelbrot grey", bench::LavfiFrame("mandelbrot", 1920, 1080, dir)},
        {"testsrc2 grey", bench::LavfiFrame("testsrc2", 1920, 1080, dir)},
    };
    for (const auto& [name, frame] : frames) {
      const std::string in = dir + "/frame.bmp";
      if (frame.grey.empty()) {
        std::printf("%-40s left out: no frame\n", name);
        continue;
      }
      if (!bench::WriteBmp32(frame, in)) return 1;
      d.Line(name, "grey x1", Traced(cli, {in, "-g"}, dir + "/out.pgm"));
      d.Line(name, "grey x2.5", Traced(cli, {in, "-g", "--scale", "2.5"}, dir + "/out.pgm"));
      d.Line(name, "svg", Traced(cli, {in, "-s"}, dir + "/out.svg"));
    }
  }
  if (only != "--frames-only") {
    for (const bench::Group& g : bench::FidelityGroups()) {
      int index = 0;
      for (const Tracing& shape : g.shapes) {
        const std::string name = g.name + " #" + std::to_string(index++);
        const std::string in = dir + "/case.pgm";
        if (!WritePgm(BinaryCase(shape), in)) return 1;
        d.Line(name, "grey x4",
               Traced(cli, {in, "-g", "--scale", "4", "--gamma", "1"}, dir + "/out.pgm"));
        d.Line(name, "svg", Traced(cli, {in, "-s"}, dir + "/out.svg"));
        // The same case left grey, at full and at low contrast.
        const std::vector<float> coverage = RenderCoverage(shape, 1);
        for (const auto& [kind, contrast] :
             {std::pair{"full", bench::kFullContrast}, std::pair{"low", bench::kLowContrast}}) {
          if (!WritePgm(bench::GreyPicture(coverage, shape.width, shape.height, contrast), in))
            return 1;
          d.Line(name, (std::string(kind) + " x4").c_str(),
                 Traced(cli, {in, "-g", "--scale", "4", "--gamma", "1"}, dir + "/out.pgm"));
          d.Line(name, (std::string(kind) + " svg").c_str(),
                 Traced(cli, {in, "-s"}, dir + "/out.svg"));
        }
      }
    }
  }
  std::remove((dir + "/frame.bmp").c_str());
  std::remove((dir + "/case.pgm").c_str());
  rmdir(folder);
  std::printf("all %016llx, %d failed\n", static_cast<unsigned long long>(d.all), d.failed);
  return d.failed == 0 ? 0 : 1;
}
