/*
 * Handles the console side of a run's start and end. A main prints the banner, lets the argument
 * count decide whether to go on, and after its work turns the resulting outcome into a line of
 * text and an exit status. Nothing is kept between calls, so the outcome value alone links the
 * work to what the user sees.
 */
#include "programs/outcome.h"

#include <cstdlib>

#include "platform/platform.h"

const char* outcome_line(outcome o) {
  switch (o) {
    // These leave the switch for the null return, so a caller must handle them before printing the
    // result. With no default label, compilers that warn of unhandled enumerators can point out a
    // new outcome.
    case outcome::success:
    case outcome::refused:
    case outcome::po_exists: break;
    case outcome::cannot_open_input: return "Impossible to open input file!";
    case outcome::cannot_open_output: return "Impossible to open output file!";
    case outcome::cannot_read_input: return "Impossible to read input file!";
    case outcome::unknown_format: return "Unkown file type!";
    case outcome::two_loc_files: return "Two LOC files given, no XML file!";
    case outcome::two_xml_files: return "Two XML files given, no LOC file!";
    case outcome::xml_as_output: return "The output file given is an XML file!";
    case outcome::po_as_output: return "The output file given is a PO file!";
    case outcome::internal_error: return "Internal error: the new file does not read back as expected!";
    case outcome::translated_unknown_format: return "Unkown file type of the translated file!";
    case outcome::cannot_write_output: return "Impossible to write output file!";
    case outcome::out_of_memory: return "Not enough memory!";
  }
  return nullptr;
}

std::string po_exists_line(std::string_view po_path) {
  // Without a separator the whole path is the name; otherwise data\english.loc.po gives
  // english.loc.po.
  const size_t slash = po_path.find_last_of("/\\");
  const std::string_view name = slash == std::string_view::npos ? po_path : po_path.substr(slash + 1);
  return std::string(name) +
         " exists already: rename or move it to pair again, or update it from a new template with msgmerge!";
}

void print_banner(const char* title) {
  platform::console_line("");
  platform::console_line(title);
  platform::console_line("--------------------------");
  platform::console_line("");
}

bool arguments_fit(int argc, int least, int most, const char* usage) {
  // With least 1, a bare run has argc 1, below 2, and gets the usage.
  if (argc < least + 1) {
    platform::console_line(usage);
    return false;
  }
  // With most 3, argc 4 still passes and 5 is refused.
  if (argc > most + 1) {
    platform::console_line("Too many arguments!");
    return false;
  }
  return true;
}

// Refused and po_exists also exit as failures, though outcome_line has no text for them.
int end_run(outcome o) { return platform::end_run(o == outcome::success ? EXIT_SUCCESS : EXIT_FAILURE); }
