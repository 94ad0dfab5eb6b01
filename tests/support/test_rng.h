// A small xorshift generator for the tests' random inputs: the same seed (and stream) gives
// the same numbers on every platform, so that a failing case can be run again.
#pragma once

#include <cstdint>

namespace loc_test {

class rng {
 public:
  // `stream` sets apart the numbers of tests that start from the same seeds.
  explicit rng(uint32_t seed, uint32_t stream = 1) : state_(seed * 2654435761u + stream) {}
  uint32_t next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return state_;
  }
  uint32_t below(uint32_t n) { return next() % n; }
  bool one_in(uint32_t n) { return below(n) == 0; }

 private:
  uint32_t state_;
};

}  // namespace loc_test
