// The name of the output's temporary file, the same on every system: ".vesk_loc_ext-" and
// six letters that change from one attempt to the next, so that runs in one folder seldom
// pick the same name and never wait on each other for long.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

constexpr char temp_prefix[] = ".vesk_loc_ext-";
constexpr size_t temp_letters = 6;

// The letters of successive candidate names, drawn from `alphabet` (Windows takes one case
// only, its names being told apart regardless of case) in a sequence that `seed` starts.
class temp_name_letters {
 public:
  // Requires: `alphabet` is a zero-terminated string of distinct letters that outlives this.
  temp_name_letters(uint64_t seed, const char* alphabet);
  // The next candidate's temp_letters letters.
  void next(char (&letters)[temp_letters]);

 private:
  uint64_t state_;
  const char* alphabet_;
  size_t size_;
};

}  // namespace platform
