// Runs a program to completion with its standard output thrown away, and gives what the
// benchmarks measure of it: wall time, CPU time, peak memory, page faults, and whether it
// exited with status 0. POSIX only.
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

namespace bench {

struct run_result {
  double seconds = 0;  // wall time
  double user_seconds = 0;
  double system_seconds = 0;
  long max_rss_kib = 0;
  long minor_faults = 0;
  bool ok = false;
};

// args[0] is looked for on the PATH unless it holds a slash.
inline run_result run_quietly(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  run_result r;
  int status = 0;
  rusage ru{};
  if (pid < 0 || wait4(pid, &status, 0, &ru) != pid) return r;
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
  };
  r.user_seconds = seconds(ru.ru_utime);
  r.system_seconds = seconds(ru.ru_stime);
  r.max_rss_kib = ru.ru_maxrss;
  r.minor_faults = ru.ru_minflt;
  r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return r;
}

}  // namespace bench
