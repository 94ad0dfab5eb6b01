// Names parameterised tests after the `name` field of their case table's rows.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace loc_test {

struct case_name {
  template <class T>
  std::string operator()(const testing::TestParamInfo<T>& p) const {
    std::string n = p.param.name;
    for (char& c : n)
      if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return n;
  }
};

}  // namespace loc_test
