// Runs the tool on benchmark LOC files and prints, per file: strings, input and output
// bytes, wall and CPU time (medians of 5 runs after a warm-up) in all and per string, peak
// resident memory (the largest of those runs) against the output's size, and the tool's
// wall time against copying its output file with cp, without and with an fsync of the copy
// (the tool syncs its output before moving it in place), and the tool's minor page faults
// (median):
//   bench_run TOOL FILE...
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "programs/output_name.h"
#include "run_quietly.h"

namespace {

constexpr int timed_runs = 5;

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

bool fsync_file(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return false;
  const bool ok = fsync(fd) == 0;
  close(fd);
  return ok;
}

long long file_size(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

int32_t int_at(const std::string& b, size_t at) {
  if (at + 4 > b.size()) return 0;
  uint32_t u = 0;
  for (int i = 3; i >= 0; --i) u = u << 8 | static_cast<unsigned char>(b[at + i]);
  return static_cast<int32_t>(u);
}

// The number of string entries in a valid LOC file: the codes table's and every
// sub-directory table's.
long long count_strings(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const int32_t subdirs = int_at(b, 20);
  long long n = int_at(b, static_cast<size_t>(int_at(b, 24)) + 16);
  for (int32_t i = 0; i < subdirs; ++i) n += int_at(b, static_cast<size_t>(int_at(b, 28 + 24 * i + 16)));
  return n;
}

std::string load() {
  std::ifstream in("/proc/loadavg");
  std::string a;
  in >> a;
  return a;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: bench_run TOOL FILE...\n");
    return 2;
  }
  const std::string tool = argv[1];
  std::printf("load average before: %s\n", load().c_str());
  std::printf("%9s %11s %11s %8s %7s %7s %10s %8s %7s %8s %7s %7s %8s\n", "strings", "in bytes", "out bytes",
              "wall ms", "ns/str", "cpu ms", "cpu ns/str", "RSS MiB", "RSS/out", "min flt", "/cp", "/cp+fs",
              "cp+fs ms");
  for (int i = 2; i < argc; ++i) {
    const std::string input = argv[i];
    const std::string output = output_name(input);
    const std::string copy = output + ".copy";

    std::vector<double> tool_times, tool_cpu, tool_faults, cp_times, cp_sync_times;
    long rss = 0;
    for (int k = 0; k <= timed_runs; ++k) {
      unlink(output.c_str());  // each run writes a new file, as cp does below
      const bench::run_result r = bench::run_quietly({tool, input});
      if (!r.ok) {
        std::fprintf(stderr, "%s: the tool failed\n", input.c_str());
        return 1;
      }
      if (k == 0) continue;  // warm-up
      tool_times.push_back(r.seconds);
      tool_cpu.push_back(r.user_seconds + r.system_seconds);
      tool_faults.push_back(static_cast<double>(r.minor_faults));
      rss = std::max(rss, r.max_rss_kib);
    }
    for (int k = 0; k <= timed_runs; ++k) {
      const auto start = std::chrono::steady_clock::now();
      const bench::run_result r = bench::run_quietly({"/bin/cp", "--reflink=never", output, copy});
      if (!r.ok) {
        std::fprintf(stderr, "%s: cp failed\n", output.c_str());
        return 1;
      }
      fsync_file(copy);
      const double with_sync =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      unlink(copy.c_str());
      if (k == 0) continue;
      cp_times.push_back(r.seconds);
      cp_sync_times.push_back(with_sync);
    }

    const long long strings = count_strings(input);
    const long long out_bytes = file_size(output);
    const double wall = median(tool_times);
    const double cp = median(cp_times);
    const double cp_sync = median(cp_sync_times);
    const double cpu = median(tool_cpu);
    const auto n = static_cast<double>(strings);
    std::printf("%9lld %11lld %11lld %8.1f %7.1f %7.1f %10.1f %8.1f %7.2f %8.0f %7.2f %7.2f %8.1f\n", strings,
                file_size(input), out_bytes, wall * 1e3, wall * 1e9 / n, cpu * 1e3, cpu * 1e9 / n,
                rss / 1024.0, rss * 1024.0 / static_cast<double>(out_bytes), median(tool_faults), wall / cp,
                wall / cp_sync, cp_sync * 1e3);
    std::fflush(stdout);
  }
  std::printf("load average after: %s\n", load().c_str());
  return 0;
}
