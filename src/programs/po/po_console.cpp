/*
 * Turns a run's result into console lines: a failed run gives the outcome's line alone, any other
 * its figures and a closing line that tells a paired PO file from a template.
 */
#include "programs/po/po_console.h"

std::vector<std::string> po_lines(const po_result& r) {
  std::vector<std::string> lines;
  // A failed run can still carry figures counted before the failure, so none are shown.
  if (r.outcome != outcome::success) {
    lines.push_back(outcome_line(r.outcome));
    return lines;
  }
  const po_figures& f = r.figures;
  lines.push_back("Messages: " + std::to_string(f.messages) + " (left out: " + std::to_string(f.empty) +
                  " empty texts, " + std::to_string(f.eot) + " holding U+0004)");
  if (f.paired) {
    lines.push_back("Translated: " + std::to_string(f.translated) + " (marked fuzzy: " +
                    std::to_string(f.fuzzy) + "); untranslated: " + std::to_string(f.untranslated) +
                    "; strings of the translated file without a source: " + std::to_string(f.without_source));
    lines.push_back("PO file written successfully!");
  } else {
    lines.push_back("Template written successfully!");
  }
  return lines;
}
