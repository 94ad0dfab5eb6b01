// What the packer says after its banner: the figures of a success or the problems of a
// refusal, and the line of the outcome, last.
#pragma once

#include <string>
#include <vector>

#include "programs/pack/pack.h"

// Every line of `r`, in order, without line ends.
std::vector<std::string> pack_lines(const pack_result& r);
