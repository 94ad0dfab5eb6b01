// vesk_loc_pack <loc_file> <xml_or_po_file> [<output_file>]: puts the edited strings of an
// extracted XML file, or the translations of a PO file, back into a new copy of the LOC file.
#include <string>

#include "platform/platform.h"
#include "programs/outcome.h"
#include "programs/pack/pack.h"
#include "programs/pack/pack_console.h"

// Windows gives the arguments in UTF-16 through wmain, so that a path may hold any character.
#ifdef _WIN32
int wmain(int argc, wchar_t** argv) {
#else
int main(int argc, char** argv) {
#endif
  platform::prepare_process();
  print_banner("Vesk LOC files packer");
  if (!arguments_fit(argc, 2, 3, "Usage: vesk_loc_pack <loc_file> <xml_file> [<output_file>]"))
    return platform::end_run(1);
  // Explorer passes every file dropped on the program. A third one is then no output that
  // the user chose but a file dropped with the pair, which the new file would replace.
  if (argc == 4 && platform::console_of_its_own()) {
    platform::console_line("Three files dropped: drop the LOC file and its XML only!");
    return platform::end_run(1);
  }
  const pack_result result = pack_files(argv[1], argv[2], argc == 4 ? argv[3] : nullptr);
  for (const std::string& line : pack_lines(result)) platform::console_line(line);
  return end_run(result.outcome);
}
