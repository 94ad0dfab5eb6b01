// One conversion: a LOC file in, its XML file out.
#pragma once

#include "platform/byte_io.h"
#include "platform/platform.h"
#include "programs/outcome.h"

// Checks the magic, walks the tables and writes the XML text into `out`. Returns
// cannot_read_input or unknown_format before anything is written to `out` if the input could
// not be read or is not a whole LOC file; cannot_write_output if `out` refused the text. A
// failed read wins over every other outcome: the file's bytes were never seen whole, so
// neither its format nor the size of its tree can be judged.
outcome convert(platform::byte_source& in, platform::byte_sink& out);

// Converts the file at `input_path`, a command-line argument, into the XML file named after
// it. On any failure an existing XML file stays as it was and no new file is left behind.
outcome extract(const platform::arg_char* input_path);
