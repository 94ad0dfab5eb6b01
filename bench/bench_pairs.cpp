// Compares builds of the tool by CPU time (user and system) on one LOC file, in rounds: each
// round runs every build once, in an order that turns from round to round, so that a slow
// spell of the machine falls on all of them alike. Per build it prints the median CPU time
// and, for each after the first, what the first saves against it per round (median,
// quartiles, extremes); giving the first build twice shows how far two runs of the same
// program drift apart on this machine.
//   bench_pairs [--emulator PROGRAM] ROUNDS FILE LABEL=TOOL...
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "programs/output_name.h"
#include "run_quietly.h"

namespace {

// The value a fraction q of the way through the sorted v.
double quantile(std::vector<double> v, double q) {
  std::sort(v.begin(), v.end());
  const double at = q * static_cast<double>(v.size() - 1);
  const auto lo = static_cast<size_t>(at);
  const size_t hi = std::min(lo + 1, v.size() - 1);
  return v[lo] + (v[hi] - v[lo]) * (at - static_cast<double>(lo));
}

struct build {
  std::string label;
  std::string tool;
  std::vector<double> user, system, cpu;  // seconds, per round
};

}  // namespace

int main(int argc, char** argv) {
  std::string emulator;
  int a = 1;
  if (a + 1 < argc && std::string(argv[a]) == "--emulator") {
    emulator = argv[a + 1];
    a += 2;
  }
  if (argc - a < 4) {
    std::fprintf(stderr, "usage: bench_pairs [--emulator PROGRAM] ROUNDS FILE LABEL=TOOL LABEL=TOOL...\n");
    return 2;
  }
  const int rounds = std::atoi(argv[a]);
  const std::string input = argv[a + 1];
  const std::string output = output_name(input);
  std::vector<build> builds;
  for (int i = a + 2; i < argc; ++i) {
    const std::string arg = argv[i];
    const size_t eq = arg.find('=');
    if (eq == std::string::npos) {
      std::fprintf(stderr, "%s: expected LABEL=TOOL\n", arg.c_str());
      return 2;
    }
    builds.push_back({arg.substr(0, eq), arg.substr(eq + 1), {}, {}, {}});
  }
  if (rounds < 1) {
    std::fprintf(stderr, "ROUNDS must be at least 1\n");
    return 2;
  }

  const size_t n = builds.size();
  // Round -1 is a warm-up of every build, not counted.
  for (int r = -1; r < rounds; ++r) {
    for (size_t k = 0; k < n; ++k) {
      // Turned by one each round and reversed every other round, so that each build runs
      // after each other one and in each place equally often.
      size_t at = (k + static_cast<size_t>(r + 1)) % n;
      if (r % 2 != 0) at = n - 1 - at;
      build& b = builds[at];
      std::vector<std::string> args;
      if (!emulator.empty()) args.push_back(emulator);
      args.push_back(b.tool);
      args.push_back(input);
      unlink(output.c_str());  // each run writes a new file
      const bench::run_result t = bench::run_quietly(args);
      if (!t.ok) {
        std::fprintf(stderr, "%s: the tool failed on %s\n", b.tool.c_str(), input.c_str());
        return 1;
      }
      if (r >= 0) {
        b.user.push_back(t.user_seconds);
        b.system.push_back(t.system_seconds);
        b.cpu.push_back(t.user_seconds + t.system_seconds);
      }
    }
  }

  // What the first build saves against each other one, in a round: the other's CPU time
  // less the first's, as a share of the other's. The loops that the builds differ in run in
  // user time, while the system time moves with the machine (page faults, the disk): the
  // user time saved, as a share of the same CPU time, is the steadier figure.
  std::printf(
      "%d rounds on %s; saving: what %s saves against the build, per round, as a share of\n"
      "the build's CPU time; by user time: the user time saved, as a share of the same\n",
      rounds, input.c_str(), builds[0].label.c_str());
  std::printf("%-24s %8s %8s %8s %8s %7s %7s %7s %7s %8s %7s %7s\n", "build", "user ms", "sys ms", "CPU ms",
              "saving", "q1", "q3", "min", "max", "by user", "q1", "q3");
  for (const build& b : builds) {
    std::printf("%-24s %8.1f %8.1f %8.1f", b.label.c_str(), quantile(b.user, 0.5) * 1e3,
                quantile(b.system, 0.5) * 1e3, quantile(b.cpu, 0.5) * 1e3);
    if (&b != &builds[0]) {
      std::vector<double> saving, by_user;
      for (size_t r = 0; r < b.cpu.size(); ++r) {
        saving.push_back(100.0 * (b.cpu[r] - builds[0].cpu[r]) / b.cpu[r]);
        by_user.push_back(100.0 * (b.user[r] - builds[0].user[r]) / b.cpu[r]);
      }
      std::printf(" %7.1f%% %6.1f%% %6.1f%% %6.1f%% %6.1f%% %7.1f%% %6.1f%% %6.1f%%", quantile(saving, 0.5),
                  quantile(saving, 0.25), quantile(saving, 0.75), quantile(saving, 0.0),
                  quantile(saving, 1.0), quantile(by_user, 0.5), quantile(by_user, 0.25),
                  quantile(by_user, 0.75));
    }
    std::printf("\n");
  }
  return 0;
}
