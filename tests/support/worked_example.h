// The 188-byte LOC file that exercises every step of the table walk, and the 290 bytes of
// XML it gives.
#pragma once

#include <string>

namespace loc_test {

std::string worked_example();
extern const std::string worked_example_xml;

}  // namespace loc_test
