// Compares builds of a program by CPU time (user and system) on one command line, in rounds:
// each round runs every build once, in an order that turns from round to round, so that a
// slow spell of the machine falls on all of them alike. Per build it prints the median CPU
// time and, for each after the first, what the first saves against it per round (median,
// quartiles, extremes); giving the first build twice shows how far two runs of the same
// program drift apart on this machine.
//   bench_pairs [--emulator PROGRAM] ROUNDS FILE LABEL=TOOL...
//   bench_pairs [--emulator PROGRAM] [--output OUT] ROUNDS LABEL=TOOL... -- ARG...
// The first form runs the extractor, TOOL FILE, and removes FILE's XML before each run; the
// second runs TOOL ARG... (any of the programs), and removes OUT before each run, so that
// every run writes a new file.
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
  std::string emulator, output;
  bool output_given = false;
  int a = 1;
  for (; a + 1 < argc; a += 2) {
    const std::string option = argv[a];
    if (option == "--emulator") {
      emulator = argv[a + 1];
    } else if (option == "--output") {
      output = argv[a + 1];
      output_given = true;
    } else {
      break;
    }
  }
  // The tool's arguments follow a "--"; without one, the extractor's single input does.
  int dashes = a;
  while (dashes < argc && std::string(argv[dashes]) != "--") ++dashes;
  const bool whole_line = dashes < argc;
  std::vector<std::string> tool_args;
  int first_build = a + 1;
  if (whole_line) {
    tool_args.assign(argv + dashes + 1, argv + argc);
  } else if (a + 1 < argc && !output_given) {
    tool_args.push_back(argv[a + 1]);
    output = output_name(argv[a + 1]);
    first_build = a + 2;
  }
  const int last_build = whole_line ? dashes : argc;
  if (last_build - first_build < 2 || tool_args.empty()) {
    std::fprintf(stderr,
                 "usage: bench_pairs [--emulator PROGRAM] ROUNDS FILE LABEL=TOOL LABEL=TOOL...\n"
                 "       bench_pairs [--emulator PROGRAM] [--output OUT] ROUNDS LABEL=TOOL LABEL=TOOL... -- "
                 "ARG...\n");
    return 2;
  }
  const int rounds = std::atoi(argv[a]);
  std::string command_line;
  for (const std::string& t : tool_args) command_line += " " + t;
  std::vector<build> builds;
  for (int i = first_build; i < last_build; ++i) {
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
      args.insert(args.end(), tool_args.begin(), tool_args.end());
      if (!output.empty()) unlink(output.c_str());  // each run writes a new file
      const bench::run_result t = bench::run_quietly(args);
      if (!t.ok) {
        std::fprintf(stderr, "%s: failed on%s\n", b.tool.c_str(), command_line.c_str());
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
      "%d rounds of TOOL%s\n"
      "saving: what %s saves against the build, per round, as a share of the build's CPU time;\n"
      "by user time: the user time saved, as a share of the same\n",
      rounds, command_line.c_str(), builds[0].label.c_str());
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
