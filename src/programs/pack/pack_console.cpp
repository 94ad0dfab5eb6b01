/*
 * Builds the packer's closing console text from a finished pack_result and prints nothing itself.
 * pack_lines adds the detail lines that fit the outcome, then final_line's sentence, so even a
 * failure without details yields one line.
 */
#include "programs/pack/pack_console.h"

namespace {

// The outcome's line.
std::string final_line(const pack_result& r) {
  switch (r.outcome) {
    case outcome::success:
      if (r.figures.changed == 0) return "File packed successfully: nothing changed!";
      return "File packed successfully!";
    case outcome::refused:
      // Counts problems.total, while pack_lines lists problems.first, so the number need not equal
      // the lines shown above it.
      return "Refused: " + std::to_string(r.problems.total) +
             (r.problems.total == 1 ? " problem" : " problems") + " in all, nothing written!";
    default: break;
  }
  return ::outcome_line(r.outcome);
}

}  // namespace

std::vector<std::string> pack_lines(const pack_result& r) {
  std::vector<std::string> lines;
  if (r.outcome == outcome::success && r.from_po) {
    const po_figures_in& po = r.po;
    // Changed sources all come before unknown keys, so line numbers may drop back between the two
    // groups.
    for (const report::problem_list* group : {&po.changed_sources, &po.unknown_keys})
      for (const report::problem& p : group->first)
        lines.push_back("Line " + std::to_string(p.line) + ": " + p.what + ".");
    // Fuzzy or untranslated messages alone do not bring this advice: 3 fuzzy with 0 changed
    // sources and 0 unknown keys give just the counts.
    if (po.source_changed + po.no_such_key > 0)
      lines.push_back(
          "Not applied where the LOC file changed: update the PO file from a POT of this LOC file (msgmerge, "
          "or "
          "Poedit's \"Update from POT\") and translate what it marks!");
    lines.push_back("Messages applied: " + std::to_string(po.applied) +
                    "; not applied: " + std::to_string(po.fuzzy) + " fuzzy, " +
                    std::to_string(po.untranslated) + " untranslated, " + std::to_string(po.source_changed) +
                    " with a changed source, " + std::to_string(po.no_such_key) + " with no such key");
  }
  if (r.outcome == outcome::success) {
    const loc::placement_figures& f = r.figures;
    lines.push_back("Strings changed: " + std::to_string(f.changed) +
                    " (in place: " + std::to_string(f.in_place) + ", moved: " + std::to_string(f.moved) +
                    "); bytes added: " + std::to_string(f.bytes_added));
  } else if (r.outcome == outcome::refused) {
    // Outcomes other than success and refused skip both branches and get only the final line.
    for (const report::problem& p : r.problems.first)
      lines.push_back("Line " + std::to_string(p.line) + ": " + p.what + ".");
  }
  lines.push_back(final_line(r));
  return lines;
}
