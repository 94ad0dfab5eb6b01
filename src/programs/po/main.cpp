// vesk_loc_po <loc_file> [<translated_loc_file>]: writes the texts of a LOC file as a PO
// template, or paired with the texts of the same strings in a translated LOC file as a PO
// file, for translators' editors and platforms.
#include <string>

#include "platform/platform.h"
#include "programs/outcome.h"
#include "programs/po/po_console.h"
#include "programs/po/po_export.h"

// Windows gives the arguments in UTF-16 through wmain, so that a path may hold any character.
#ifdef _WIN32
int wmain(int argc, wchar_t** argv) {
#else
int main(int argc, char** argv) {
#endif
  platform::prepare_process();
  print_banner("Vesk LOC files PO writer");
  if (!arguments_fit(argc, 1, 2, "Usage: vesk_loc_po <loc_file> [<translated_loc_file>]"))
    return platform::end_run(1);
  // Explorer passes the files dropped on the program in an order of its own, not the user's:
  // which of two is the source cannot be told, and a PO file that paired them the wrong way
  // round would give the source's texts as translations.
  if (argc == 3 && platform::console_of_its_own()) {
    platform::console_line("Two files dropped: give the source LOC file first, from a command line!");
    return platform::end_run(1);
  }
  const po_result result = write_po_file(argv[1], argc == 3 ? argv[2] : nullptr);
  for (const std::string& line : po_lines(result)) platform::console_line(line);
  return end_run(result.outcome);
}
