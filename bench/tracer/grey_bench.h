// The parts of the grey-level bench, each a table printed on its own.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "cases.h"
#include "faces.h"
#include "frames.h"
#include "grey_pictures.h"
#include "tracer_process.h"

namespace bench {

struct BenchSetup {
  TracerProgram tracer;
  TracerProgram reference;  // today's build to compare with; no path when none
  std::vector<Face> faces;  // the faces beyond DejaVu that were found
  std::string dir;          // for inputs and outputs, one pair of files per worker
  int workers = 1;          // tracer processes at once
  std::string only;         // when set, just the groups and sequences whose name holds it
  std::vector<int> scales;  // k of the fidelity tables
  bool perFrame = false;    // the motion figures of every frame too
  std::string dump;         // where the corners part leaves its tuned cases, when set
  bool Selected(const std::string& name) const {
    return only.empty() || name.find(only) != std::string::npos;
  }
  std::string WorkerFile(int worker, const char* name) const {
    return dir + "/" + std::to_string(worker) + "-" + name;
  }
};

// A fidelity case of a group the run selected.
struct BenchCase {
  int group;
  int index;  // in the group's shapes
};
std::vector<BenchCase> SelectedCases(const BenchSetup& setup, const std::vector<Group>& groups);

// Traces `input` to a greymap at `scale` (gamma 1) and reads it back.
bool TraceGreymap(const BenchSetup& setup, Mode mode, const std::string& input, double scale,
                  const std::string& output, GreyFrame& result, std::string& error);
// The same with another program (the reference).
bool TraceGreymapWith(const TracerProgram& program, Mode mode, const std::string& input,
                      double scale, const std::string& output, GreyFrame& result,
                      std::string& error);
// Traces `input` to SVG at scale 1, one thread, and reads the file back.
bool TraceSvg(const BenchSetup& setup, Mode mode, const std::string& input,
              const std::string& output, std::string& svg, std::string& error);

// The first failure of many runs, and how many failed.
struct Failures {
  void Add(const std::string& what, const std::string& error);
  // Prints a line when anything failed.
  void Report(const char* part) const;
  int count = 0;

 private:
  mutable std::mutex mutex_;
  std::string first_;
};

// The grey-aware and --binary tracings of the picture file `input` at scale
// k and the level-set baseline of `luma`, the greys the tracer reads from it,
// each scored against `truth`: scores[0..2] = grey, binary, level set.
bool ScoreThree(const BenchSetup& setup, const std::string& input, const GreyFrame& luma, int k,
                const std::vector<float>& truth, const std::string& output, Score scores[3],
                std::string& error);

// Targets met and missed, the held-out ones apart.
struct Tally {
  int missed = 0, targets = 0;
  int heldMissed = 0, heldTargets = 0;
  // Counts one target; returns `pass`.
  bool Check(bool pass, bool heldOut);
};

// Each part prints its legend and table and returns the targets it missed;
// `targets` gets the number it checked.
int GreyFidelityPart(const BenchSetup& setup, const std::vector<Group>& groups, int& targets);
void MotionPart(const BenchSetup& setup, Tally& tally);
int NoisePart(const BenchSetup& setup, const std::vector<Group>& groups, int& targets);
int BinarySetPart(const BenchSetup& setup, const std::vector<Group>& groups, int& targets);
int InvariantPart(const BenchSetup& setup, const std::vector<Group>& groups, int& targets);

// The parts with a held-out set count into a Tally. `groups` holds the
// tuned groups and the held-out ones (Group::heldOut).
void FacesPart(const BenchSetup& setup, const std::vector<Group>& groups, Tally& tally);
void SoftPart(const BenchSetup& setup, const std::vector<Group>& groups, Tally& tally);
void CornersPart(const BenchSetup& setup, Tally& tally);
void LocalityPart(const BenchSetup& setup, const std::vector<Group>& uniform, Tally& tally);
// Part of the locality part: `uniform` traced by the program and the reference.
void UniformCheck(const BenchSetup& setup, const std::vector<Group>& uniform, Tally& tally);

}  // namespace bench
