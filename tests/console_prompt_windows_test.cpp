// The end of a Windows run: when the tool asks for a key before it closes its console
// window, and how the wait for that key ends.
#include "platform/console_prompt_windows.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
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

}  // namespace
