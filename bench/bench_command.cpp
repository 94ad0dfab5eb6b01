// Runs one command line 5 times after a warm-up, with its standard output thrown away, and
// prints a row: the median wall and CPU time and the peak resident memory (the largest of
// those runs); given the strings the command handles, also the median wall time per string,
// in microseconds. The command must exit with status 0 every time; given the file it
// writes, which it must make new (a PO file that pairing never replaces), that file is
// removed before each run.
//   bench_command [--runs N] [--strings N] [--output FILE] LABEL PROGRAM [ARG...]
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "run_quietly.h"

namespace {

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  long timed_runs = 5, strings = 0;
  std::string output;
  int a = 1;
  for (; a + 1 < argc; a += 2) {
    const std::string option = argv[a];
    if (option == "--runs")
      timed_runs = std::strtol(argv[a + 1], nullptr, 10);
    else if (option == "--strings")
      strings = std::strtol(argv[a + 1], nullptr, 10);
    else if (option == "--output")
      output = argv[a + 1];
    else
      break;
  }
  if (argc - a < 2 || timed_runs < 1 || strings < 0) {
    std::fprintf(stderr,
                 "usage: bench_command [--runs N] [--strings N] [--output FILE] LABEL PROGRAM [ARG...]\n");
    return 2;
  }
  const char* label = argv[a];
  const std::vector<std::string> args(argv + a + 1, argv + argc);
  std::vector<double> wall, cpu;
  long rss = 0;
  for (long k = 0; k <= timed_runs; ++k) {
    if (!output.empty()) unlink(output.c_str());
    const bench::run_result r = bench::run_quietly(args);
    if (!r.ok) {
      std::fprintf(stderr, "%s: %s failed\n", label, args[0].c_str());
      return 1;
    }
    if (k == 0) continue;  // warm-up
    wall.push_back(r.seconds);
    cpu.push_back(r.user_seconds + r.system_seconds);
    rss = std::max(rss, r.max_rss_kib);
  }
  std::printf("%-40s %9.1f %9.1f %9.1f", label, median(wall) * 1e3, median(cpu) * 1e3, rss / 1024.0);
  if (strings > 0) std::printf(" %9.3f", median(wall) * 1e6 / static_cast<double>(strings));
  std::printf("\n");
  return 0;
}
