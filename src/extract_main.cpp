// vesk_loc_ext <input_file>: writes every string of a LOC file into an XML file beside it.
#include <cstdlib>

#include "extract.h"
#include "platform/platform.h"

namespace {

const char* message(outcome result) {
  switch (result) {
    case outcome::success: return "File extracted successefully!";
    case outcome::cannot_open_input: return "Impossible to open input file!";
    case outcome::cannot_open_output: return "Impossible to open output file!";
    case outcome::cannot_read_input: return "Impossible to read input file!";
    case outcome::unknown_format: return "Unkown file type!";
    case outcome::cannot_write_output: return "Impossible to write output file!";
    case outcome::out_of_memory: return "Not enough memory!";
  }
  return "Unkown file type!";
}

}  // namespace

// Windows gives the arguments in UTF-16 through wmain, so that a path may hold any character.
#ifdef _WIN32
int wmain(int argc, wchar_t** argv) {
#else
int main(int argc, char** argv) {
#endif
  platform::prepare_process();
  platform::console_line("");
  platform::console_line("Vesk LOC files extractor");
  platform::console_line("--------------------------");
  platform::console_line("");
  if (argc < 2) {
    platform::console_line("Usage: vesk_loc_ext <input_file>");
    return platform::end_run(EXIT_FAILURE);
  }
  if (argc > 2) {
    platform::console_line("Too many arguments!");
    return platform::end_run(EXIT_FAILURE);
  }
  const outcome result = extract(argv[1]);
  platform::console_line(message(result));
  return platform::end_run(result == outcome::success ? EXIT_SUCCESS : EXIT_FAILURE);
}
