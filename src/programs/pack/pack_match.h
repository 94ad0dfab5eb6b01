// Matching an edited XML to a LOC file's map by position: the same tables with the same
// names, the same strings with the same ids, each string unchanged (as the extractor wrote
// it) or changed, its new text encoded as the LOC bytes it becomes. It keeps of the XML only
// what placing the changes and naming a later problem need.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "loc/file_map.h"
#include "loc/placement.h"
#include "loc/text_bytes.h"
#include "xml/extracted_xml.h"

// What a reader's texts made of the LOC file's entries: the changes, and where each entry
// was decided, for a problem that placing the changes finds later.
struct text_match {
  loc::text_changes changes;
  std::vector<int32_t> change_of;  // for each entry, the index of its change, or -1
  // For each entry, the XML line of the appearance that decided it: its first, or for an
  // entry of a table that two directory entries name, the first that was edited.
  std::vector<uint32_t> lines;
  // An entry whose edit was made at a later appearance than its first: the table of that
  // appearance, which a problem line names with the line.
  std::unordered_map<uint32_t, uint32_t> later_table;
};

// Matches `doc` to `map`, the map of the LOC file whose bytes are `file`. True with `out`
// filled (its changes added to any room they hold); false with what does not match in `problems`: the first
// difference of tables or strings (after which nothing more is compared), and every text that cannot be
// decoded or stored, or that two edited appearances of one entry give otherwise (an appearance left as
// extracted agrees with any edit). Throws std::bad_alloc.
bool match_xml(const std::vector<char>& file, const loc::file_map& map, const xml::extracted_xml& doc,
               report::problem_list& problems, text_match& out);

// "1st", "2nd", "3rd", "4th", ..., "11th", ..., "21st": how a problem line counts the
// characters of a text.
std::string ordinal(size_t n);

// "the 12th character, U+4E2D, has no Windows-1252 byte, which a codes text needs": why a
// text cannot be stored, its character counted as the translator sees the text.
std::string fault_text(const loc::encoded& r);

// Adds to `problems` a line for each change that cannot be placed, naming the XML's lines.
void add_conflicts(const text_match& match, const loc::file_map& map,
                   const std::vector<loc::placement_conflict>& conflicts, report::problem_list& problems);
