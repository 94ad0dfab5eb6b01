// Runs one command line 5 times after a warm-up, with its standard output thrown away, and
// prints a row: the median wall and CPU time and the peak resident memory (the largest of
// those runs). The command must exit with status 0 every time.
//   bench_command LABEL PROGRAM [ARG...]
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "run_quietly.h"

namespace {

constexpr int timed_runs = 5;

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: bench_command LABEL PROGRAM [ARG...]\n");
    return 2;
  }
  const std::vector<std::string> args(argv + 2, argv + argc);
  std::vector<double> wall, cpu;
  long rss = 0;
  for (int k = 0; k <= timed_runs; ++k) {
    const bench::run_result r = bench::run_quietly(args);
    if (!r.ok) {
      std::fprintf(stderr, "%s: %s failed\n", argv[1], argv[2]);
      return 1;
    }
    if (k == 0) continue;  // warm-up
    wall.push_back(r.seconds);
    cpu.push_back(r.user_seconds + r.system_seconds);
    rss = std::max(rss, r.max_rss_kib);
  }
  std::printf("%-40s %9.1f %9.1f %9.1f\n", argv[1], median(wall) * 1e3, median(cpu) * 1e3, rss / 1024.0);
  return 0;
}
