// The end of a run on Windows. A file dropped onto the tool in Explorer, or the tool
// double-clicked there, gets a console window that closes as soon as the process ends,
// taking the last line with it; such a run asks for a key before it ends.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include "platform/console_prompt_windows.h"

#include <windows.h>

#include <atomic>

#include "platform/platform.h"

namespace platform {
namespace {

std::atomic<int> run_status{-1};

// The console input buffer, read one event at a time.
class console_input : public input_events {
 public:
  explicit console_input(HANDLE in) : in_(in) {}

  uint64_t now_ms() override { return GetTickCount64(); }

  event next(uint64_t timeout_ms) override {
    const DWORD wait = static_cast<DWORD>(timeout_ms < INFINITE ? timeout_ms : INFINITE - 1);
    switch (WaitForSingleObject(in_, wait)) {
      case WAIT_OBJECT_0: break;
      case WAIT_TIMEOUT: return event::timed_out;
      default: return event::failed;
    }
    INPUT_RECORD record{};
    DWORD got = 0;
    if (!ReadConsoleInputW(in_, &record, 1, &got)) return event::failed;
    if (got == 1 && record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown) return event::key_down;
    return event::other;
  }

 private:
  HANDLE in_;
};

// The console of this process.
class system_console : public console_calls {
 public:
  void* std_handle(unsigned long which) override { return GetStdHandle(which); }

  bool is_console(void* h) override {
    DWORD mode = 0;
    return h != nullptr && h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode) != 0;
  }

  unsigned long process_count() override {
    // The count of all attached processes comes back even when the list does not fit.
    DWORD ids[4];
    return GetConsoleProcessList(ids, 4);
  }

  // Whether the window is visible says nothing: a terminal that shows the output keeps the
  // console's own window hidden.
  bool has_window() override { return GetConsoleWindow() != nullptr; }

  void flush_input(void* h) override { FlushConsoleInputBuffer(h); }

  void write_line(std::string_view text) override { console_line(text); }

  // Held here, not on the heap: the run is over, and nothing may fail for want of memory.
  input_events& input(void* h) override {
    input_ = console_input(h);
    return input_;
  }

 private:
  console_input input_{nullptr};
};

}  // namespace

bool owns_console(const console_facts& facts) {
  return facts.process_count == 1 && facts.input_is_console && facts.output_is_console && facts.has_window;
}

input_events::event wait_for_key(input_events& source, uint64_t timeout_ms) {
  const uint64_t start = source.now_ms();
  for (;;) {
    const uint64_t waited = source.now_ms() - start;
    if (waited >= timeout_ms) return input_events::event::timed_out;
    const input_events::event e = source.next(timeout_ms - waited);
    if (e != input_events::event::other) return e;
  }
}

int finished_status() { return run_status.load(); }

console_facts facts_of(console_calls& console) {
  console_facts facts;
  facts.process_count = console.process_count();
  facts.input_is_console = console.is_console(console.std_handle(STD_INPUT_HANDLE));
  facts.output_is_console = console.is_console(console.std_handle(STD_OUTPUT_HANDLE));
  facts.has_window = console.has_window();
  return facts;
}

int end_run(console_calls& console, int status) {
  if (!owns_console(facts_of(console))) return status;
  void* const in = console.std_handle(STD_INPUT_HANDLE);
  // Keys pressed while the file was converted were not meant as an answer to the prompt.
  console.flush_input(in);
  console.write_line("");
  console.write_line("Press any key to close this window.");
  wait_for_key(console.input(in), prompt_timeout_ms);
  return status;
}

bool console_of_its_own() {
  system_console console;
  return owns_console(facts_of(console));
}

int end_run(int status) {
  run_status.store(status);
  system_console console;
  return end_run(console, status);
}

}  // namespace platform
