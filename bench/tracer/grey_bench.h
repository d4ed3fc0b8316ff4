// The parts of the grey-level bench, each a table printed on its own.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "cases.h"
#include "frames.h"
#include "tracer_process.h"

namespace bench {

struct BenchSetup {
  TracerProgram tracer;
  std::string dir;          // for inputs and outputs, one pair of files per worker
  int workers = 1;          // tracer processes at once
  std::string only;         // when set, just the groups and sequences whose name holds it
  std::vector<int> scales;  // k of the fidelity tables
  bool perFrame = false;    // the motion figures of every frame too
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

// Each part prints its legend and table and returns the targets it missed;
// `targets` gets the number it checked.
int GreyFidelityPart(const BenchSetup& setup, const std::vector<Group>& groups, int& targets);
int MotionPart(const BenchSetup& setup, int& targets);
int NoisePart(const BenchSetup& setup, const std::vector<Group>& groups, int& targets);
int BinarySetPart(const BenchSetup& setup, const std::vector<Group>& groups, int& targets);
int InvariantPart(const BenchSetup& setup, const std::vector<Group>& groups, int& targets);

}  // namespace bench
