// Matching an edited XML to a LOC file's map: each table and string by position, each
// text compared with what the extractor wrote of the entry's, each changed one encoded as
// its new bytes; and what a problem line shows of where it is.
#include "programs/pack/pack_match.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>

#include "charset/windows_1252.h"
#include "loc/text_bytes.h"
#include "platform/platform.h"
#include "xml/names.h"

namespace {

using loc::entry_place;
using loc::file_map;
using loc::table_place;
using loc::text_kind;

// ---- What a problem line shows ---------------------------------------------------------

std::string code_point(char32_t c) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string s = "U+";
  const int digits = c > 0xFFFFF ? 6 : c > 0xFFFF ? 5 : 4;
  for (int i = digits - 1; i >= 0; --i) s.push_back(hex[(c >> (4 * i)) & 15]);
  return s;
}

// A name or id as a console line shows it: printable ASCII as it is, any other byte as
// \xNN, so that a problem stays one line of plain text whatever the file holds.
std::string shown(std::string_view bytes) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string s;
  for (char b : bytes) {
    const auto c = static_cast<unsigned char>(b);
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      s.push_back(b);
    } else {
      s += "\\x";
      s.push_back(hex[c >> 4]);
      s.push_back(hex[c & 15]);
    }
  }
  return s;
}

// The same for characters: those of Windows-1252 as their byte, any other as U+XXXX.
std::string shown(const std::u32string& chars) {
  std::string s;
  for (char32_t c : chars) {
    const int b = charset::windows_1252_byte(c);
    if (b >= 0) {
      const char byte = static_cast<char>(b);
      s += shown(std::string_view(&byte, 1));
    } else {
      s += code_point(c);
    }
  }
  return s;
}

// The name the XML gives a table: "codes" for the codes table, the directory entry's name
// for the others.
std::string_view table_name(const table_place& t, size_t index) {
  return index == 0 ? std::string_view(xml::names::codes_table) : std::string_view(t.name);
}

std::string table_label(const file_map& map, size_t t) {
  return "table " + std::to_string(t + 1) + " (\"" + shown(table_name(map.tables[t], t)) + "\")";
}

// "string 3 (id 101) of table 2 ("MENU")": the string at position i of table t.
std::string string_label(const file_map& map, size_t t, size_t i) {
  return "string " + std::to_string(i + 1) + " (id " +
         std::to_string(map.entries[map.tables[t].first + i].id) + ") of " + table_label(map, t);
}

// The same for an entry (an index into map.entries), at the appearance whose line the match
// keeps.
std::string string_label(const text_match& match, const file_map& map, uint32_t e) {
  const auto later = match.later_table.find(e);
  if (later != match.later_table.end())
    return string_label(map, later->second, e - map.tables[later->second].first);
  size_t t = 0;
  while (t + 1 < map.tables.size() &&
         !(e >= map.tables[t].first && e < map.tables[t].first + map.tables[t].count))
    ++t;
  return string_label(map, t, e - map.tables[t].first);
}

// Whether `chars` are the Windows-1252 characters of `bytes`.
bool same_chars(const std::u32string& chars, std::string_view bytes) {
  if (chars.size() != bytes.size()) return false;
  for (size_t i = 0; i < bytes.size(); ++i)
    if (chars[i] != charset::windows_1252_char(static_cast<unsigned char>(bytes[i]))) return false;
  return true;
}

// Whether `chars` are what the extractor showed of the entry's text (its bytes, or the first
// byte of each pair, as Windows-1252 characters), or differ from it only in their line
// ends, as a tool that rewrites the XML leaves them: an XML parser reads the
// extractor's CR CR LF (a text's CR LF) as two LFs and any lone CR as LF, so both read
// with every CR as LF are equal; a conversion to LF line ends takes a CR off each CR LF,
// so both read without their CRs are equal.
bool shows_text(const std::u32string& chars, const std::vector<char>& file, text_kind kind,
                const entry_place& e) {
  const auto* const text = reinterpret_cast<const unsigned char*>(file.data()) + e.text_at;
  const size_t step = kind == text_kind::bytes ? 1 : 2;
  const auto as_lf = [](char32_t c) { return c == U'\r' ? U'\n' : c; };
  if (chars.size() == e.size) {
    bool same = true;
    for (size_t i = 0; i < chars.size() && same; ++i)
      same = as_lf(chars[i]) == as_lf(charset::windows_1252_char(text[i * step]));
    if (same) return true;
  }
  // Without their CRs the two must be as long: counted first, so that most edited texts
  // are told apart without a comparison character by character.
  const size_t new_crs = static_cast<size_t>(std::count(chars.begin(), chars.end(), U'\r'));
  if (chars.size() - new_crs > e.size) return false;
  size_t old_crs = 0;
  if (step == 1) {
    old_crs = static_cast<size_t>(std::count(text, text + e.size, '\r'));
  } else {
    for (size_t k = 0; k < e.size; ++k) old_crs += text[2 * k] == '\r';
  }
  if (new_crs + old_crs == 0 || chars.size() - new_crs != e.size - old_crs) return false;
  size_t i = 0, k = 0;
  for (;;) {
    while (i < chars.size() && chars[i] == U'\r') ++i;
    while (k < e.size && text[k * step] == '\r') ++k;
    if (i == chars.size() || k == e.size) return i == chars.size() && k == e.size;
    if (chars[i] != charset::windows_1252_char(text[k * step])) return false;
    ++i;
    ++k;
  }
}

// ---- Matching the XML to the map -------------------------------------------------------

// What one appearance of a string makes of its entry.
enum class result { unchanged, changed, problem };

// What the appearances of an entry that a table named twice shows again have made of it so
// far: the line of the first that was edited (of the first appearance while none was).
struct appearance {
  size_t line = 0;
  long change = -1;  // index into the changes, -1 if unchanged; -2 if it had a problem
};

class matcher {
 public:
  matcher(const std::vector<char>& file, const file_map& map, const xml::extracted_xml& doc,
          report::problem_list& problems)
      : file_(file),
        map_(map),
        doc_(doc),
        problems_(problems),
        change_of_(map.entries.size(), -1),
        lines_(map.entries.size(), 0),
        named_again_(map.tables.size(), false) {
    for (size_t t = 0; t < map.tables.size(); ++t)
      if (map.tables[t].same_as != t) named_again_[map.tables[t].same_as] = true;
    // Room for a change of every entry and for the most bytes the XML's texts can become
    // (two for each of its bytes), so that the changes never move while they grow: the
    // room is only address space until it is written, which a 64-bit process has plenty of.
    if (sizeof(void*) >= 8) {
      changes_.list.reserve(map.entries.size());
      changes_.bytes.reserve(std::min<size_t>(2 * doc.size(), UINT32_MAX));
      platform::prefer_huge_pages(&changes_.bytes[0], changes_.bytes.capacity());
    }
  }

  // Walks the XML beside the map. False once a table or string does not match, which ends
  // the matching (the rest would be compared with the wrong entries); a problem with one
  // text is added and the matching goes on.
  bool run() {
    xml::extracted_xml::cursor cursor = doc_.tables();
    for (size_t t = 0; t < map_.tables.size(); ++t) {
      if (!match_table(cursor, t)) return false;
    }
    xml::table_item extra;
    if (cursor.next_table(extra)) {
      add(extra.line,
          "a table that the LOC file does not hold: it has " + std::to_string(map_.tables.size()));
      return false;
    }
    return problems_.total == 0;
  }

  // Hands what is kept of the matching to `out`.
  void take(text_match& out) {
    out.changes = std::move(changes_);
    out.change_of = std::move(change_of_);
    out.lines = std::move(lines_);
    out.later_table = std::move(later_table_);
  }

 private:
  void add(size_t line, std::string what) { problems_.add({line, std::move(what)}); }

  bool match_table(xml::extracted_xml::cursor& cursor, size_t t) {
    const table_place& table = map_.tables[t];
    xml::table_item item;
    if (!cursor.next_table(item)) {
      add(last_line_, "the XML ends before " + table_label(map_, t) + " of the LOC file");
      return false;
    }
    last_line_ = item.line;
    if (!doc_.decode(item.name, chars_, problems_)) return false;
    if (!same_chars(chars_, table_name(table, t))) {
      add(item.line, table_label(map_, t) + " is named \"" + shown(chars_) + "\" in the XML");
      return false;
    }
    for (uint32_t i = 0; i < table.count; ++i)
      if (!match_string(cursor, t, i)) return false;
    xml::string_item extra;
    if (cursor.next_string(extra)) {
      add(extra.line, table_label(map_, t) + " holds " + std::to_string(table.count) +
                          " strings in the LOC file, and more in the XML");
      return false;
    }
    return true;
  }

  // The string at position i of table t. Its entry is map.entries[first + i]; a table that
  // another directory entry named before shows the same entries again.
  bool match_string(xml::extracted_xml::cursor& cursor, size_t t, uint32_t i) {
    const table_place& table = map_.tables[t];
    const uint32_t e = table.first + i;
    const entry_place& entry = map_.entries[e];
    xml::string_item item;
    if (!cursor.next_string(item)) {
      add(last_line_, string_label(map_, t, i) + " is missing in the XML");
      return false;
    }
    last_line_ = item.line;
    char digits[12];
    const std::string_view id(
        digits, static_cast<size_t>(std::to_chars(digits, digits + sizeof digits, entry.id).ptr - digits));
    if (doc_.written_as(item.id, id.data(), id.size(), 1)) {
      // as the extractor wrote it
    } else if (!doc_.decode(item.id, chars_, problems_)) {
      return false;
    } else if (!same_chars(chars_, id)) {
      add(item.line, string_label(map_, t, i) + " has the id \"" + shown(chars_) + "\" in the XML");
      return false;
    }
    const result r = text_result(item, t, i, entry);
    const size_t line = item.line;
    if (table.same_as == t) {
      lines_[e] = clamp_line(line);
      if (r == result::changed) record(e);
      if (named_again_[t])
        firsts_[e] = {line, r == result::changed ? change_of_[e] : r == result::unchanged ? -1 : -2};
      return true;
    }
    // The entries of a table that another directory entry named before: an appearance left
    // as extracted agrees with any other, the first edit counts wherever it is made, and any
    // other appearance must be edited alike.
    appearance& seen = firsts_[e];
    if (r == result::unchanged) return true;
    if (seen.change == -1) {
      seen = {line, -2};
      if (r == result::changed) {
        lines_[e] = clamp_line(line);
        later_table_[e] = static_cast<uint32_t>(t);
        record(e);
        seen.change = change_of_[e];
      }
      return true;
    }
    // Two appearances with a problem are each told already; one with a problem and one
    // edited otherwise are two problems.
    const bool alike = seen.change == -2
                           ? r == result::problem
                           : r == result::changed &&
                                 changes_.bytes_of(changes_.list[static_cast<size_t>(seen.change)]) == bytes_;
    if (!alike) {
      add(line, string_label(map_, t, i) + " is the entry of line " + std::to_string(seen.line) +
                    " again, and edited otherwise");
    }
    return true;
  }

  // What the string's text makes of its entry: unchanged (as the extractor wrote it, or the
  // same characters written otherwise), changed with its new bytes in bytes_, or a problem,
  // which it adds.
  result text_result(const xml::string_item& item, size_t t, uint32_t i, const entry_place& entry) {
    const text_kind kind = map_.tables[t].kind;
    if (doc_.written_as(item.content, file_.data() + entry.text_at, entry.size,
                        kind == text_kind::bytes ? 1 : 2))
      return result::unchanged;
    if (!doc_.decode(item.content, chars_, problems_)) return result::problem;
    if (shows_text(chars_, file_, kind, entry)) return result::unchanged;
    if (doc_.holds_high_bytes(item.content) && doc_.unmarked_utf8()) {
      // Every accented letter of such a file would become two or three characters, in
      // untouched texts too: the file is refused once, at the first text it would change.
      if (!told_unmarked_utf8_) {
        add(item.line, string_label(map_, t, i) +
                           " holds UTF-8 bytes in a file without a byte-order mark or declaration, which "
                           "is read as Windows-1252: save it as \"UTF-8 with BOM\", or declare "
                           "encoding=\"UTF-8\", or declare encoding=\"windows-1252\" if the bytes are meant "
                           "as they are");
        told_unmarked_utf8_ = true;
      }
      return result::problem;
    }
    const loc::encoded encoded = loc::encode_text(kind, chars_.data(), chars_.size(), bytes_);
    if (encoded.fault != loc::char_fault::none) {
      add(item.line, string_label(map_, t, i) + ": " + fault_text(encoded));
      return result::problem;
    }
    return result::changed;
  }

  // The change of entry e to bytes_.
  void record(uint32_t e) {
    change_of_[e] = static_cast<int32_t>(changes_.list.size());
    changes_.add(e, bytes_);
  }

  static uint32_t clamp_line(size_t line) {
    return static_cast<uint32_t>(std::min<size_t>(line, UINT32_MAX));
  }

  const std::vector<char>& file_;
  const file_map& map_;
  const xml::extracted_xml& doc_;
  report::problem_list& problems_;
  loc::text_changes changes_;
  std::vector<int32_t> change_of_;
  std::vector<uint32_t> lines_;
  std::vector<bool> named_again_;
  std::unordered_map<uint32_t, appearance> firsts_;
  std::unordered_map<uint32_t, uint32_t> later_table_;
  std::u32string chars_;
  std::string bytes_;
  size_t last_line_ = 1;
  bool told_unmarked_utf8_ = false;
};

}  // namespace

// "the 12th character, U+4E2D, has no Windows-1252 byte, ...": the character counted as
// the translator sees the text, each code point one.
std::string fault_text(const loc::encoded& r) {
  const std::string which = "the " + ordinal(r.at + 1) + " character";
  const std::string named = which + ", " + code_point(r.bad) + ",";
  switch (r.fault) {
    case loc::char_fault::zero:
      return which + " is the zero character, which ends every text and cannot be stored";
    case loc::char_fault::no_byte: return named + " has no Windows-1252 byte, which a codes text needs";
    case loc::char_fault::zero_low_byte:
      return named +
             " cannot be stored in a sub-directory text: the low byte of its UTF-16 unit is zero, which "
             "ends the text";
    case loc::char_fault::none: break;
  }
  return which + " cannot be stored";
}

std::string ordinal(size_t n) {
  const size_t tens = n % 100, ones = n % 10;
  const char* suffix = tens >= 11 && tens <= 13 ? "th"
                       : ones == 1              ? "st"
                       : ones == 2              ? "nd"
                       : ones == 3              ? "rd"
                                                : "th";
  return std::to_string(n) + suffix;
}

bool match_xml(const std::vector<char>& file, const file_map& map, const xml::extracted_xml& doc,
               report::problem_list& problems, text_match& out) {
  matcher match(file, map, doc, problems);
  if (!match.run()) return false;
  match.take(out);
  return true;
}

void add_conflicts(const text_match& match, const file_map& map,
                   const std::vector<loc::placement_conflict>& conflicts, report::problem_list& problems) {
  using what = loc::placement_conflict::what;
  const std::vector<uint32_t>& lines = match.lines;
  for (const loc::placement_conflict& c : conflicts) {
    const std::string where = string_label(match, map, c.entry);
    std::string in;
    switch (c.kind) {
      case what::entry_text:
        in = "the text of " + string_label(match, map, c.other) + " (line " + std::to_string(lines[c.other]) +
             ")";
        break;
      case what::entry_fields:
        in = "the entry of " + string_label(match, map, c.other) + " (line " +
             std::to_string(lines[c.other]) + ")";
        break;
      case what::table_count: in = "the string count of " + table_label(map, c.other); break;
      case what::directory_entry: in = "the directory entry of " + table_label(map, c.other); break;
      case what::file_header: in = "the file header"; break;
      case what::file_too_large:
        problems.add({lines[c.entry],
                      where + ": the new file would pass 2 GiB, beyond what a 32-bit position reaches"});
        continue;
    }
    problems.add(
        {lines[c.entry], where + " must move to the end of the file, but its position field lies in " + in});
  }
}
