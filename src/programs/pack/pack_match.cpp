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
std::string escaped(std::string_view bytes) {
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
std::string escaped(const std::u32string& chars) {
  std::string s;
  for (char32_t c : chars) {
    const int b = charset::windows_1252_byte(c);
    if (b >= 0) {
      const char byte = static_cast<char>(b);
      s += escaped(std::string_view(&byte, 1));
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
  return "table " + std::to_string(t + 1) + " (\"" + escaped(table_name(map.tables[t], t)) + "\")";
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
  const uint32_t t = loc::entry_tables(map).of(map, e);
  return string_label(map, t, e - map.tables[t].first);
}

// Whether `chars` are the Windows-1252 characters of `bytes`.
bool same_chars(const std::u32string& chars, std::string_view bytes) {
  if (chars.size() != bytes.size()) return false;
  for (size_t i = 0; i < bytes.size(); ++i)
    if (chars[i] != charset::windows_1252_char(static_cast<unsigned char>(bytes[i]))) return false;
  return true;
}

// ---- Matching the XML to the map -------------------------------------------------------

// A text's characters handed from the XML's decoding to the LOC side's encoding.
class encoder_sink : public xml::char_sink {
 public:
  explicit encoder_sink(loc::text_encoder& encoder) : encoder_(encoder) {}
  void put(const char32_t* chars, size_t n) override { encoder_.put(chars, n); }
  void put_bytes(const unsigned char* bytes, size_t n) override { encoder_.put_bytes(bytes, n); }

 private:
  loc::text_encoder& encoder_;
};

// What the encoder may ask beyond a text's bytes while it writes a piece of its characters.
constexpr size_t slack = loc::text_encoder::most_per_char * xml::char_sink::most_at_once;

// What one appearance of a string makes of its entry.
enum class result { unchanged, changed, problem };

// What the appearances of an entry that a table named twice shows again have made of it so
// far: the line of the first that was edited (of the first appearance while none was).
struct appearance {
  size_t line = 0;
  long change = -1;  // index into the changes, -1 if unchanged; -2 if it had a problem
};

// What a string's text made of its entry's old text: unchanged (as the extractor wrote it,
// or the same characters written otherwise), changed, or a problem: one that decoding it
// added, a character that cannot be stored (`fault`), or UTF-8 in a file read as
// Windows-1252 (`unmarked_utf8`).
struct text_read {
  result r = result::unchanged;
  loc::encoded fault;
  bool unmarked_utf8 = false;
};

// Reads `content` against `old`: as far as it stands as the extractor wrote the old text it
// is the old text, and the rest is decoded and encoded in one pass, straight after the
// changes' bytes, where a changed text's bytes are left (nothing is left otherwise), with
// room taken first for the most it can become (two bytes for each of its bytes in the file).
text_read read_text(const xml::extracted_xml& doc, const xml::text& content, const loc::stored_text& old,
                    loc::text_changes& changes, report::problem_list& problems) {
  std::string& bytes = changes.bytes;
  const size_t start = bytes.size();
  const auto dropped = [&](result r) {
    bytes.resize(start);
    return text_read{r, {}, false};
  };
  const xml::extracted_xml::written_start same =
      doc.written_part(content, reinterpret_cast<const char*>(old.at), old.size, loc::char_size(old.kind));
  if (same.whole) return {};
  changes.room_for(
      [&] { return doc.raw_size(content) * static_cast<size_t>(loc::char_size(old.kind)) + slack; });
  loc::text_encoder encoder(bytes, old.kind, old);
  encoder.take_old(same.chars);
  encoder_sink sink(encoder);
  if (!doc.decode(content, same, sink, problems)) return dropped(result::problem);
  if (encoder.shows_old()) return dropped(result::unchanged);
  encoder.finish();
  if (doc.unmarked_utf8() && doc.holds_high_bytes(content)) {
    text_read r = dropped(result::problem);
    r.unmarked_utf8 = true;
    return r;
  }
  if (encoder.fault().fault != loc::char_fault::none) {
    text_read r = dropped(result::problem);
    r.fault = encoder.fault();
    return r;
  }
  return {result::changed, {}, false};
}

class matcher {
 public:
  // Fills `out`, whose changes may already hold room for what they will grow to.
  matcher(const std::vector<char>& file, const file_map& map, const xml::extracted_xml& doc,
          report::problem_list& problems, text_match& out)
      : file_(file),
        map_(map),
        doc_(doc),
        problems_(problems),
        changes_(out.changes),
        change_of_(out.change_of),
        lines_(out.lines),
        later_table_(out.later_table),
        named_again_(map.tables.size(), false) {
    change_of_.assign(map.entries.size(), -1);
    lines_.assign(map.entries.size(), 0);
    later_table_.clear();
    for (size_t t = 0; t < map.tables.size(); ++t)
      if (map.tables[t].same_as != t) named_again_[map.tables[t].same_as] = true;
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
      add(item.line, table_label(map_, t) + " is named \"" + escaped(chars_) + "\" in the XML");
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
      add(item.line, string_label(map_, t, i) + " has the id \"" + escaped(chars_) + "\" in the XML");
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
    return match_again(t, i, e, r, line);
  }

  // An entry of a table that another directory entry named before, at its appearance in
  // table t: an appearance left as extracted agrees with any other, the first edit counts
  // wherever it is made, and any other appearance must be edited alike.
  bool match_again(size_t t, uint32_t i, uint32_t e, result r, size_t line) {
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
    const bool alike =
        seen.change == -2
            ? r == result::problem
            : r == result::changed &&
                  changes_.bytes_of(changes_.list[static_cast<size_t>(seen.change)]) == new_text();
    if (r == result::changed) drop_new_text();
    if (!alike) {
      add(line, string_label(map_, t, i) + " is the entry of line " + std::to_string(seen.line) +
                    " again, and edited otherwise");
    }
    return true;
  }

  // What the string's text makes of its entry (see read_text), a problem added with its
  // line.
  result text_result(const xml::string_item& item, size_t t, uint32_t i, const entry_place& entry) {
    const text_kind kind = map_.tables[t].kind;
    new_text_ = changes_.bytes.size();
    const text_read read =
        read_text(doc_, item.content, loc::stored_text_of(file_.data(), kind, entry.text_at, entry.size),
                  changes_, problems_);
    if (read.unmarked_utf8) {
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
    } else if (read.fault.fault != loc::char_fault::none) {
      add(item.line, string_label(map_, t, i) + ": " + fault_text(read.fault));
    }
    return read.r;
  }

  // The bytes text_result left at the end of the changes' bytes.
  std::string_view new_text() const { return std::string_view(changes_.bytes).substr(new_text_); }
  void drop_new_text() { changes_.bytes.resize(new_text_); }

  // The change of entry e to the new text.
  void record(uint32_t e) {
    change_of_[e] = static_cast<int32_t>(changes_.list.size());
    changes_.add_last(e, new_text_);
  }

  static uint32_t clamp_line(size_t line) {
    return static_cast<uint32_t>(std::min<size_t>(line, UINT32_MAX));
  }

  const std::vector<char>& file_;
  const file_map& map_;
  const xml::extracted_xml& doc_;
  report::problem_list& problems_;
  loc::text_changes& changes_;
  std::vector<int32_t>& change_of_;
  std::vector<uint32_t>& lines_;
  std::unordered_map<uint32_t, uint32_t>& later_table_;
  std::vector<bool> named_again_;
  std::unordered_map<uint32_t, appearance> firsts_;
  std::u32string chars_;  // a table's name or a string's id
  size_t new_text_ = 0;   // where the text that text_result decoded starts in the changes' bytes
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
    case loc::char_fault::noncharacter:
      return named + " cannot be stored: it is a noncharacter, which XML does not allow";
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
  return matcher(file, map, doc, problems, out).run();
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
