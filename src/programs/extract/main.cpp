// vesk_loc_ext <input_file>: writes every string of a LOC file into an XML file beside it.
#include "platform/platform.h"
#include "programs/extract/extract.h"
#include "programs/outcome.h"

// Windows gives the arguments in UTF-16 through wmain, so that a path may hold any character.
#ifdef _WIN32
int wmain(int argc, wchar_t** argv) {
#else
int main(int argc, char** argv) {
#endif
  platform::prepare_process();
  print_banner("Vesk LOC files extractor");
  if (!arguments_fit(argc, 1, 1, "Usage: vesk_loc_ext <input_file>")) return platform::end_run(1);
  const outcome result = extract(argv[1]);
  if (result == outcome::success)
    platform::console_line("File extracted successefully!");
  else
    platform::console_line(outcome_line(result));
  return end_run(result);
}
