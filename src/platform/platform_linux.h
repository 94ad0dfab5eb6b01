// What the tests of the output file on Linux may change beyond platform.h.
#pragma once

namespace platform {

// How an output_file makes its temporary file. The tool always takes the first way that
// the output's folder allows; tests choose one, so that each is tested on any system.
enum class temp_file_way {
  best,     // without a name, named at commit through its handle, else as below
  by_proc,  // without a name, named at commit through its /proc/self/fd entry, else as below
  named,    // a named file from the start
};

// Applies to every output_file opened afterwards. The tool itself never calls it.
void use_temp_file_way(temp_file_way way);

}  // namespace platform
