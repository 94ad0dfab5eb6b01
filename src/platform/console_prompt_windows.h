// The pieces of the Windows end of a run that the tests reach: whether the tool owns its
// console (it was started from Explorer, whose window closes with the process), the wait
// for a key that keeps that window open until the user has read the last line, and the end
// of a run itself over console calls that a test can stand in for.
#pragma once

#include <cstdint>
#include <string_view>

namespace platform {

// What a run sees of its console when it ends.
struct console_facts {
  unsigned long process_count = 0;  // processes attached to the console; 0: no console
  bool input_is_console = false;    // standard input is the console, not a file or pipe
  bool output_is_console = false;   // likewise standard output
  bool has_window = false;          // the console has a window, hidden or not
};

// True when nobody else will show the run's last lines: the tool is the only process on
// a console with a window, and neither of its standard handles is redirected. A console
// shared with cmd, a .bat or PowerShell, a redirected handle, or a console without a
// window (a program started with CREATE_NO_WINDOW) all mean that something else is
// watching or nobody is.
bool owns_console(const console_facts& facts);

// Where the wait gets console input events from, and its clock.
class input_events {
 public:
  enum class event { key_down, other, timed_out, failed };
  virtual ~input_events() = default;
  // Milliseconds on a clock that only goes forward.
  virtual uint64_t now_ms() = 0;
  // Waits at most `timeout_ms` for the next input event and reads it: key_down for a key
  // pressed, other for anything else (a key released, focus, mouse, a new size),
  // timed_out if none came, failed if the console cannot be read.
  virtual event next(uint64_t timeout_ms) = 0;
};

// Waits until a key is pressed or `timeout_ms` has passed since the wait began. Other
// events are read and skipped without starting the time again. Returns what ended it:
// key_down, timed_out or failed.
input_events::event wait_for_key(input_events& source, uint64_t timeout_ms);

// How long the prompt waits for a key, so that a console that nobody watches never hangs.
constexpr uint64_t prompt_timeout_ms = 60000;

// The calls into the console that the end of a run makes, so that the tests can give it a
// console of their own. Handles are the system's: GetStdHandle's, taken as they come.
class console_calls {
 public:
  virtual ~console_calls() = default;
  // The handle of standard input or output (`which`: STD_INPUT_HANDLE, STD_OUTPUT_HANDLE).
  virtual void* std_handle(unsigned long which) = 0;
  // Whether `h` is a console rather than a file or pipe (a null handle is none).
  virtual bool is_console(void* h) = 0;
  // How many processes are attached to the console; 0 without one.
  virtual unsigned long process_count() = 0;
  // Whether the console has a window, hidden or not.
  virtual bool has_window() = 0;
  // Drops the input events waiting in the console input `h`: the keys typed so far.
  virtual void flush_input(void* h) = 0;
  // Writes `text` and a line end to standard output, as console_line does.
  virtual void write_line(std::string_view text) = 0;
  // The input events of the console input `h`, for one wait.
  virtual input_events& input(void* h) = 0;
};

// The facts of `console`, as the end of a run and console_of_its_own() take them.
console_facts facts_of(console_calls& console);

// end_run() on `console`: when the run owns it (see owns_console), the keys typed during the
// run are dropped, and the prompt is written and answered (see wait_for_key). Returns
// `status`.
int end_run(console_calls& console, int status);

// The run's exit status once end_run() has been given it, -1 while the run goes on. Read by
// the console control handler, in a thread of its own: once the run is over, nothing is
// left to remove and the process ends with this status.
int finished_status();

}  // namespace platform
