#include "programs/pack/pack_console.h"

namespace {

// The outcome's line.
std::string final_line(const pack_result& r) {
  switch (r.outcome) {
    case outcome::success:
      if (r.figures.changed == 0) return "File packed successfully: nothing changed!";
      return "File packed successfully!";
    case outcome::refused:
      return "Refused: " + std::to_string(r.problems.total) +
             (r.problems.total == 1 ? " problem" : " problems") + " in all, nothing written!";
    default: break;
  }
  return ::outcome_line(r.outcome);
}

}  // namespace

std::vector<std::string> pack_lines(const pack_result& r) {
  std::vector<std::string> lines;
  if (r.outcome == outcome::success) {
    const loc::placement_figures& f = r.figures;
    lines.push_back("Strings changed: " + std::to_string(f.changed) +
                    " (in place: " + std::to_string(f.in_place) + ", moved: " + std::to_string(f.moved) +
                    "); bytes added: " + std::to_string(f.bytes_added));
  } else if (r.outcome == outcome::refused) {
    for (const report::problem& p : r.problems.first)
      lines.push_back("Line " + std::to_string(p.line) + ": " + p.what + ".");
  }
  lines.push_back(final_line(r));
  return lines;
}
