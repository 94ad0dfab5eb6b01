// The end of a Windows run: when the tool asks for a key before it closes its console
// window, how the wait for that key ends, and the end of a run over a console of the
// test's making.
#include "platform/console_prompt_windows.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "case_name.h"

namespace {

using platform::console_facts;
using event = platform::input_events::event;

struct owner_case {
  const char* name;
  console_facts facts;
  bool owns;
};

class owns_console : public testing::TestWithParam<owner_case> {};

TEST_P(owns_console, only_a_console_of_its_own_with_a_window_and_no_redirection) {
  EXPECT_EQ(platform::owns_console(GetParam().facts), GetParam().owns);
}

// process count, input is the console, output is the console, the console has a window
INSTANTIATE_TEST_SUITE_P(
    started_from, owns_console,
    testing::Values(owner_case{"explorer", {1, true, true, true}, true},
                    owner_case{"cmd_or_powershell_sharing_the_console", {2, true, true, true}, false},
                    owner_case{"a_bat_run_from_cmd", {3, true, true, true}, false},
                    owner_case{"no_console_at_all", {0, false, false, false}, false},
                    owner_case{"input_redirected", {1, false, true, true}, false},
                    owner_case{"output_redirected", {1, true, false, true}, false},
                    owner_case{"both_redirected", {1, false, false, true}, false},
                    owner_case{"create_no_window", {1, true, true, false}, false}),
    loc_test::case_name());

// Console input as a script: each step is an event that comes `after_ms` after the one
// before it. The clock moves only as the wait asks it to, so every case is exact.
class scripted_input : public platform::input_events {
 public:
  struct step {
    uint64_t after_ms;
    event what;
  };
  explicit scripted_input(std::vector<step> steps) : steps_(steps.begin(), steps.end()) {}

  uint64_t now_ms() override { return clock_; }

  event next(uint64_t timeout_ms) override {
    asked.push_back(timeout_ms);
    if (steps_.empty() || steps_.front().after_ms > timeout_ms) {
      clock_ += timeout_ms;
      if (!steps_.empty()) steps_.front().after_ms -= timeout_ms;
      return event::timed_out;
    }
    clock_ += steps_.front().after_ms;
    const event e = steps_.front().what;
    steps_.pop_front();
    return e;
  }

  static constexpr uint64_t start = 5'000'000;  // the clock is not at zero when the wait begins
  std::vector<uint64_t> asked;                  // the time-outs the wait gave, in order

 private:
  std::deque<step> steps_;
  uint64_t clock_ = start;
};

struct wait_case {
  const char* name;
  std::vector<scripted_input::step> input;
  event ended_by;
  uint64_t ended_at_ms;  // since the wait began
};

class wait_for_key : public testing::TestWithParam<wait_case> {};

TEST_P(wait_for_key, ends_on_a_key_down_a_failure_or_the_time_out) {
  scripted_input input(GetParam().input);
  EXPECT_EQ(platform::wait_for_key(input, platform::prompt_timeout_ms), GetParam().ended_by);
  EXPECT_EQ(input.now_ms() - scripted_input::start, GetParam().ended_at_ms);
  // Each wait is for what is left of the 60 seconds, never longer.
  uint64_t left = platform::prompt_timeout_ms;
  for (uint64_t asked : input.asked) {
    EXPECT_LE(asked, left);
    left = asked;
  }
}

// Other events stand for all that is not a key going down: a key going up, focus, the
// mouse, a new window size.
INSTANTIATE_TEST_SUITE_P(
    console_input, wait_for_key,
    testing::Values(
        wait_case{"key_down_at_once", {{0, event::key_down}}, event::key_down, 0},
        wait_case{"key_down_after_other_events",
                  {{200, event::other}, {0, event::other}, {3000, event::other}, {800, event::key_down}},
                  event::key_down,
                  4000},
        wait_case{"key_down_just_before_the_time_out", {{59999, event::key_down}}, event::key_down, 59999},
        wait_case{"nothing_comes", {}, event::timed_out, 60000},
        wait_case{"key_down_after_the_time_out", {{60001, event::key_down}}, event::timed_out, 60000},
        // Were the clock started again at each event, the key would come in time.
        wait_case{"other_events_do_not_start_the_time_again",
                  {{40000, event::other}, {15000, event::other}, {10000, event::key_down}},
                  event::timed_out,
                  60000},
        wait_case{"a_stream_of_other_events_still_times_out",
                  {{20000, event::other},
                   {20000, event::other},
                   {19999, event::other},
                   {1, event::other},
                   {1, event::key_down}},
                  event::timed_out,
                  60000},
        wait_case{"unreadable_console", {{100, event::other}, {0, event::failed}}, event::failed, 100}),
    loc_test::case_name());

// A console as a test sets it up: which standard handles are the console, how many
// processes share it, whether it has a window, the keys typed during the run and those
// typed once the prompt is there. It keeps what the run wrote and how long the wait took.
class fake_console : public platform::console_calls {
 public:
  struct setup {
    unsigned long process_count;
    bool input_is_console, output_is_console, has_window;
    std::vector<scripted_input::step> typed_during_the_run;  // there at once when the wait begins
    std::vector<scripted_input::step> typed_after;           // after those, in their own time
  };
  explicit fake_console(setup s) : setup_(std::move(s)) {}

  void* std_handle(unsigned long which) override {
    return which == STD_INPUT_HANDLE ? &in_ : which == STD_OUTPUT_HANDLE ? &out_ : nullptr;
  }
  bool is_console(void* h) override {
    return (h == &in_ && setup_.input_is_console) || (h == &out_ && setup_.output_is_console);
  }
  unsigned long process_count() override { return setup_.process_count; }
  bool has_window() override { return setup_.has_window; }
  // Only the console input holds keys to drop.
  void flush_input(void* h) override {
    if (h == &in_) setup_.typed_during_the_run.clear();
  }
  void write_line(std::string_view text) override { lines.emplace_back(text); }
  platform::input_events& input(void* h) override {
    EXPECT_EQ(h, &in_) << "the wait reads another handle than standard input";
    std::vector<scripted_input::step> steps = setup_.typed_during_the_run;
    steps.insert(steps.end(), setup_.typed_after.begin(), setup_.typed_after.end());
    events_.reset(new scripted_input(steps));
    return *events_;
  }

  // How long the wait took; -1 if there was none.
  long long waited_ms() const {
    return events_ ? static_cast<long long>(events_->now_ms() - scripted_input::start) : -1;
  }

  std::vector<std::string> lines;  // written by the run, each to be followed by a line end

 private:
  setup setup_;
  int in_ = 0, out_ = 0;  // their addresses are the handles
  std::unique_ptr<scripted_input> events_;
};

struct end_case {
  const char* name;
  fake_console::setup console;
  int status;
  long long waited_ms;  // -1: no prompt, no wait
};
void PrintTo(const end_case& c, std::ostream* os) { *os << c.name; }

class end_run : public testing::TestWithParam<end_case> {};

TEST_P(end_run, prompts_only_on_a_console_of_its_own_and_drops_the_keys_typed_before) {
  fake_console console(GetParam().console);
  EXPECT_EQ(platform::end_run(console, GetParam().status), GetParam().status);
  const std::vector<std::string> prompt = {"", "Press any key to close this window."};
  EXPECT_EQ(console.lines, GetParam().waited_ms < 0 ? std::vector<std::string>() : prompt);
  EXPECT_EQ(console.waited_ms(), GetParam().waited_ms);
}

// Each console is told apart from the one that owns it by one fact only, so that a fact
// read from another handle, or not read at all, changes the outcome of its row.
INSTANTIATE_TEST_SUITE_P(
    on_a_console, end_run,
    testing::Values(
        end_case{"of_its_own_ended_by_a_key", {1, true, true, true, {}, {{2000, event::key_down}}}, 0, 2000},
        end_case{
            "of_its_own_keeps_a_failed_status", {1, true, true, true, {}, {{10, event::key_down}}}, 1, 10},
        // Were they kept, the first would end the wait at once.
        end_case{
            "keys_typed_during_the_run_are_dropped",
            {1, true, true, true, {{0, event::key_down}, {0, event::key_down}}, {{5000, event::key_down}}},
            0,
            5000},
        end_case{"keys_typed_during_the_run_and_none_after",
                 {1, true, true, true, {{0, event::key_down}}, {}},
                 0,
                 60000},
        end_case{"input_redirected", {1, false, true, true, {}, {{0, event::key_down}}}, 0, -1},
        end_case{"output_redirected", {1, true, false, true, {}, {{0, event::key_down}}}, 1, -1},
        end_case{"shared_with_cmd", {2, true, true, true, {}, {{0, event::key_down}}}, 0, -1},
        end_case{"without_a_window", {1, true, true, false, {}, {{0, event::key_down}}}, 0, -1}),
    loc_test::case_name());

}  // namespace
