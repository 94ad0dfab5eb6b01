/*
 * Turns a pack result into the console's lines of text: detail first, either the figures of a
 * successful run or the problems of a refused one, then one closing line chosen by the outcome. It
 * only builds strings; printing them is left to the caller.
 */
#include "pack_console.h"

namespace {

// The outcome's line.
std::string outcome_line(const pack_result& r) {
  switch (r.outcome) {
    case pack_outcome::success:
      // `pack_files` writes the output file even then, with the original's bytes, so this still
      // reports a success.
      if (r.figures.changed == 0) return "File packed successfully: nothing changed!";
      return "File packed successfully!";
    case pack_outcome::cannot_open_input: return "Impossible to open input file!";
    case pack_outcome::cannot_open_output: return "Impossible to open output file!";
    case pack_outcome::cannot_read_input: return "Impossible to read input file!";
    case pack_outcome::unknown_format: return "Unkown file type!";
    case pack_outcome::two_loc_files: return "Two LOC files given, no XML file!";
    case pack_outcome::two_xml_files: return "Two XML files given, no LOC file!";
    case pack_outcome::xml_as_output: return "The output file given is an XML file!";
    case pack_outcome::refused:
      return "Refused: " + std::to_string(r.problems.total) +
             (r.problems.total == 1 ? " problem" : " problems") + " in all, nothing written!";
    case pack_outcome::internal_error: return "Internal error: the new file does not read back as expected!";
    case pack_outcome::cannot_write_output: return "Impossible to write output file!";
    case pack_outcome::out_of_memory: return "Not enough memory!";
  }
  // Reached only by a value that has no case above; without a `default`, compilers can warn when a
  // new outcome is left out.
  return "Internal error: the new file does not read back as expected!";
}

}  // namespace

std::vector<std::string> pack_lines(const pack_result& r) {
  std::vector<std::string> lines;
  if (r.outcome == pack_outcome::success) {
    const loc::placement_figures& f = r.figures;
    lines.push_back("Strings changed: " + std::to_string(f.changed) +
                    " (in place: " + std::to_string(f.in_place) + ", moved: " + std::to_string(f.moved) +
                    "); bytes added: " + std::to_string(f.bytes_added));
  } else if (r.outcome == pack_outcome::refused) {
    // The full stop is added here, so a problem's text must come without one.
    for (const xml::problem& p : r.problems.first)
      lines.push_back("Line " + std::to_string(p.line) + ": " + p.what + ".");
  }
  // Added for every outcome, so the result is never empty; failures other than a refusal give this
  // line alone.
  lines.push_back(outcome_line(r));
  return lines;
}
