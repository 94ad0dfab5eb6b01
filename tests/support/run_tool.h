// Runs a built program as a child process, as a user runs it from a shell: its console
// output, its exit status or the signal that ended it. One implementation per platform.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace cli_test {

struct run_options {
  std::string cwd;  // the child's working directory; empty: that of the test
  // Limits set in the child before it starts the program; -1: left as they are.
  long long file_size_limit = -1;      // bytes a file written by the child may hold
  long long address_space_limit = -1;  // bytes of address space
  int umask = -1;                      // -1: inherited from the test
  int uid = -1;                        // the user (and group) the child runs as; -1: the test's own
  // A capability taken out of the child's bounding set, so that a run as root goes without
  // it (Linux only); -1: none.
  int dropped_capability = -1;
  // The child's standard output is a pipe that nobody reads from: every write to it fails
  // (or raises SIGPIPE).
  bool stdout_closed = false;
  // Windows: the program gets a console of its own without a window (CREATE_NO_WINDOW), as
  // its standard input and output; nothing of its console is captured then.
  bool console_without_window = false;
  // SIGINT is ignored when the program starts, as a shell starts a command in the
  // background (POSIX only).
  bool sigint_ignored = false;
  // A run taking longer is killed and reported as timed out, so a hanging program fails
  // its test instead of stalling the suite.
  int timeout_seconds = 60;
};

struct run_result {
  int exit_status = -1;  // -1 if a signal ended the run
  int signal = 0;        // the signal that ended the run, 0 if it exited
  bool timed_out = false;
  std::string out;  // everything written to standard output
  std::string err;  // everything written to standard error
};

// A started run of `program` with `args` (argv[0] is `program`). The child's signal
// dispositions and mask are reset to their defaults (but see sigint_ignored), so the
// program meets the signals as a freshly started process does; its standard input is empty.
class running_tool {
 public:
  running_tool(const std::string& program, const std::vector<std::string>& args,
               const run_options& opts = {});
  running_tool(const running_tool&) = delete;
  running_tool& operator=(const running_tool&) = delete;
  // A run that was not waited for is killed and reaped.
  ~running_tool();

  // Sends `sig` to the running program; nothing once it has been reaped. On Windows `sig` is
  // a console control event (CTRL_C_EVENT, CTRL_BREAK_EVENT), sent to the program's own
  // console. False if the system refused to send it.
  bool send_signal(int sig);
  // Waits until the program has written to its standard output, which stays there for
  // wait() to read; false if the program ended first or `timeout_seconds` passed.
  bool wait_for_output(int timeout_seconds);
  // Reads both output streams to their end and waits for the program to end.
  // Requires: called once.
  run_result wait();
  // The system's id of the process; 0 if it could not be started.
  unsigned long id() const { return pid_; }

 private:
  intptr_t process_ = -1;
  unsigned long pid_ = 0;  // on Windows also the id whose console gets the events
  intptr_t out_ = -1;
  intptr_t err_ = -1;
  int timeout_seconds_ = 0;
  bool reaped_ = false;
};

// Starts `program` and waits for it.
run_result run_tool(const std::string& program, const std::vector<std::string>& args,
                    const run_options& opts = {});

}  // namespace cli_test
