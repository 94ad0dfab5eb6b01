// vesk_loc_pack <loc_file> <xml_file> [<output_file>]: puts the edited strings of an
// extracted XML file back into a new copy of the LOC file.
#include <cstdlib>
#include <string>

#include "pack.h"
#include "pack_console.h"
#include "platform/platform.h"

// Windows gives the arguments in UTF-16 through wmain, so that a path may hold any character.
#ifdef _WIN32
int wmain(int argc, wchar_t** argv) {
#else
int main(int argc, char** argv) {
#endif
  platform::prepare_process();
  platform::console_line("");
  platform::console_line("Vesk LOC files packer");
  platform::console_line("--------------------------");
  platform::console_line("");
  if (argc < 3) {
    platform::console_line("Usage: vesk_loc_pack <loc_file> <xml_file> [<output_file>]");
    return platform::end_run(EXIT_FAILURE);
  }
  if (argc > 4) {
    platform::console_line("Too many arguments!");
    return platform::end_run(EXIT_FAILURE);
  }
  // Explorer passes every file dropped on the program. A third one is then no output that
  // the user chose but a file dropped with the pair, which the new file would replace.
  if (argc == 4 && platform::console_of_its_own()) {
    platform::console_line("Three files dropped: drop the LOC file and its XML only!");
    return platform::end_run(EXIT_FAILURE);
  }
  const pack_result result = pack_files(argv[1], argv[2], argc == 4 ? argv[3] : nullptr);
  for (const std::string& line : pack_lines(result)) platform::console_line(line);
  return platform::end_run(result.outcome == pack_outcome::success ? EXIT_SUCCESS : EXIT_FAILURE);
}
