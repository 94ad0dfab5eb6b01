/*
 * Turns the result of a run into lines that the caller prints, in one pass from details to totals
 * to outcome. A refusal yields a single line, and a success ends by telling a paired PO file from
 * a template.
 */
#include "programs/po/po_console.h"

std::vector<std::string> po_lines(const po_result& r) {
  std::vector<std::string> lines;
  if (r.outcome != outcome::success) {
    // This outcome alone has its line built from the output path.
    lines.push_back(r.outcome == outcome::po_exists ? po_exists_line(r.output_path)
                                                    : outcome_line(r.outcome));
    return lines;
  }
  const po_figures& f = r.figures;
  // Printed one line per key; the total further down comes from its own figure, not from this
  // list's length.
  for (const std::string& key : f.without_source_keys)
    lines.push_back("The translated file's string \"" + key + "\" has no source: not written.");
  // The rarer kinds of texts without a message are named only when there are some, so that
  // an ordinary file gives the line it always gave.
  std::string left_out =
      std::to_string(f.empty) + " empty texts, " + std::to_string(f.eot) + " holding U+0004";
  if (f.broken_units)
    left_out += ", " + std::to_string(f.broken_units) + " with UTF-16 units that make no character";
  if (f.pictures) left_out += ", " + std::to_string(f.pictures) + " holding a control picture";
  // With 9 messages, 3 empty texts and 2 control pictures: "Messages: 9 (left out: 3 empty texts,
  // 0 holding U+0004, 2 holding a control picture)".
  lines.push_back("Messages: " + std::to_string(f.messages) + " (left out: " + left_out + ")");
  if (f.paired) {
    lines.push_back("Translated: " + std::to_string(f.translated) + " (marked fuzzy: " +
                    std::to_string(f.fuzzy) + "); untranslated: " + std::to_string(f.untranslated) +
                    "; strings of the translated file without a source: " + std::to_string(f.without_source));
    if (f.same_as_source)
      lines.push_back("Same as the source, written untranslated: " + std::to_string(f.same_as_source));
    lines.push_back("PO file written successfully!");
  } else {
    lines.push_back("Template written successfully!");
  }
  return lines;
}
