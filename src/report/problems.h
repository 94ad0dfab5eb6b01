// What a reader of a translator's file (an edited XML, a PO file) found that cannot be
// taken: each problem with its line, the first few kept whole and all of them counted, so
// that a console can show them and say how many there were.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace report {

// Something in the file that cannot be taken.
struct problem {
  std::size_t line = 0;  // of the file, counted from 1
  std::string what;      // what is wrong: a phrase without the line, without a full stop
};

// The problems of one run: the first few kept whole, all of them counted.
struct problem_list {
  static constexpr std::size_t kept = 10;
  std::vector<problem> first;
  std::size_t total = 0;

  void add(problem p) {
    if (first.size() < kept) first.push_back(std::move(p));
    ++total;
  }
};

}  // namespace report
