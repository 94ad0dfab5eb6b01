// The pack run, in order: read both files whole, map the LOC file by the extractor's walk,
// load the XML, match its tables and strings to the map by position, encode each changed
// text, place the changes, read the new file back by the extractor's stream and walk, and
// only then write it.
#include "pack.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <unordered_map>

#include "charset/windows_1252.h"
#include "loc/file_map.h"
#include "loc/loc_stream.h"
#include "loc/text_bytes.h"
#include "loc/walk.h"

namespace {

using loc::entry_place;
using loc::file_map;
using loc::table_place;
using loc::text_kind;

// The most bytes of XML read into memory: the ceiling of the extractor's tree.
constexpr uint64_t xml_ceiling = uint64_t{1} << 31;

// The bytes of a file held in memory, in two pieces (the original's bytes and what the new
// file adds after them), read by the stream as a file is.
class memory_file : public platform::byte_source {
 public:
  explicit memory_file(const std::vector<char>& bytes, std::string_view tail = {})
      : bytes_(bytes), tail_(tail) {}
  long long read_at(uint64_t offset, char* buf, size_t n) override {
    size_t k = 0;
    if (offset < bytes_.size()) {
      k = static_cast<size_t>(std::min<uint64_t>(n, bytes_.size() - offset));
      std::memcpy(buf, bytes_.data() + offset, k);
    }
    const uint64_t in_tail = offset + k - bytes_.size();
    if (k < n && offset + k >= bytes_.size() && in_tail < tail_.size()) {
      const size_t more = static_cast<size_t>(std::min<uint64_t>(n - k, tail_.size() - in_tail));
      std::memcpy(buf + k, tail_.data() + in_tail, more);
      k += more;
    }
    return static_cast<long long>(k);
  }

 private:
  const std::vector<char>& bytes_;
  std::string_view tail_;
};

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
  return index == 0 ? std::string_view("codes") : std::string_view(t.name);
}

std::string table_label(const file_map& map, size_t t) {
  return "table " + std::to_string(t + 1) + " (\"" + shown(table_name(map.tables[t], t)) + "\")";
}

// "string 3 (id 101) of table 2 ("MENU")": the string at position i of table t.
std::string string_label(const file_map& map, size_t t, size_t i) {
  return "string " + std::to_string(i + 1) + " (id " +
         std::to_string(map.entries[map.tables[t].first + i].id) + ") of " + table_label(map, t);
}

// The same for an entry (an index into map.entries), at its first appearance.
std::string string_label(const file_map& map, size_t e) {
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

// Whether `chars` are what the extractor showed of the entry's text: its bytes, or the first
// byte of each pair, as Windows-1252 characters.
bool shows_text(const std::u32string& chars, const std::vector<char>& file, text_kind kind,
                const entry_place& e) {
  if (chars.size() != e.size) return false;
  const auto* p = reinterpret_cast<const unsigned char*>(file.data()) + e.text_at;
  const size_t step = kind == text_kind::bytes ? 1 : 2;
  for (size_t i = 0; i < chars.size(); ++i, p += step)
    if (chars[i] != charset::windows_1252_char(*p)) return false;
  return true;
}

// ---- Matching the XML to the map -------------------------------------------------------

// How the first appearance of an entry came out, for an entry that a table named twice
// shows again.
struct first_appearance {
  size_t line = 0;
  long change = -1;  // index into the changes, -1 if unchanged; -2 if it had a problem
};

class matcher {
 public:
  matcher(const std::vector<char>& file, const file_map& map, const xml::extracted_xml& doc,
          xml::problem_list& problems)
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

  const loc::text_changes& changes() const { return changes_; }
  // For each entry, the index of its change, or -1.
  const std::vector<int32_t>& change_of() const { return change_of_; }
  // For each entry, the XML line of its first appearance: what a problem found once the XML
  // is gone names.
  const std::vector<uint32_t>& lines() const { return lines_; }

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
    long change = -1;
    if (doc_.written_as(item.content, file_.data() + entry.text_at, entry.size,
                        table.kind == text_kind::bytes ? 1 : 2)) {
      // as the extractor wrote it: unchanged
    } else if (!doc_.decode(item.content, chars_, problems_)) {
      change = -2;
    } else if (!shows_text(chars_, file_, table.kind, entry)) {
      const loc::encoded result = loc::encode_text(table.kind, chars_.data(), chars_.size(), bytes_);
      if (result.fault != loc::char_fault::none) {
        add(item.line, string_label(map_, t, i) + ": " + fault_text(result));
        change = -2;
      } else {
        change = static_cast<long>(changes_.list.size());
      }
    }
    // The entry's first appearance decides; a later one must be edited alike.
    if (table.same_as != t) {
      const first_appearance seen = firsts_[e];
      const bool alike = seen.change == -2 || change == -2 || (seen.change == -1 && change == -1) ||
                         (seen.change >= 0 && change >= 0 &&
                          changes_.bytes_of(changes_.list[static_cast<size_t>(seen.change)]) == bytes_);
      if (!alike) {
        add(item.line, string_label(map_, t, i) + " is the entry of line " + std::to_string(seen.line) +
                           " again, and edited otherwise");
      }
      return true;
    }
    if (named_again_[t]) firsts_[e] = {item.line, change};
    lines_[e] = static_cast<uint32_t>(std::min<size_t>(item.line, UINT32_MAX));
    if (change >= 0) {
      change_of_[e] = static_cast<int32_t>(changes_.list.size());
      changes_.add(e, bytes_);
    }
    return true;
  }

  static std::string fault_text(const loc::encoded& r) {
    switch (r.fault) {
      case loc::char_fault::zero: return "a zero character ends every text and cannot be stored";
      case loc::char_fault::no_byte:
        return "the character " + code_point(r.bad) + " has no Windows-1252 byte, which a codes text needs";
      case loc::char_fault::zero_low_byte:
        return "the character " + code_point(r.bad) +
               " cannot be stored in a sub-directory text: the low byte of its UTF-16 unit is zero, which "
               "ends the "
               "text";
      case loc::char_fault::none: break;
    }
    return "a character cannot be stored";
  }

  const std::vector<char>& file_;
  const file_map& map_;
  const xml::extracted_xml& doc_;
  xml::problem_list& problems_;
  loc::text_changes changes_;
  std::vector<int32_t> change_of_;
  std::vector<uint32_t> lines_;
  std::vector<bool> named_again_;
  std::unordered_map<uint32_t, first_appearance> firsts_;
  std::u32string chars_;
  std::string bytes_;
  size_t last_line_ = 1;
};

void add_conflicts(const std::vector<uint32_t>& lines, const file_map& map,
                   const std::vector<loc::placement_conflict>& conflicts, xml::problem_list& problems) {
  using what = loc::placement_conflict::what;
  for (const loc::placement_conflict& c : conflicts) {
    const std::string where = string_label(map, c.entry);
    std::string in;
    switch (c.kind) {
      case what::entry_text:
        in = "the text of " + string_label(map, c.other) + " (line " + std::to_string(lines[c.other]) + ")";
        break;
      case what::entry_fields:
        in = "the entry of " + string_label(map, c.other) + " (line " + std::to_string(lines[c.other]) + ")";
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

// ---- Reading the new file back ---------------------------------------------------------

// The walk's consumer that reads every text of the new file as the extractor does and
// compares it with what it must be: for a changed string, the bytes that its XML text
// became, as the extractor reduces them; for the others, the original text, known by its
// fingerprint.
class read_back {
 public:
  read_back(const file_map& map, const loc::text_changes& changes, const std::vector<int32_t>& change_of,
            size_t max_text)
      : map_(map), changes_(changes), change_of_(change_of), max_text_(max_text) {}

  void codes_table(int32_t) { next_table(); }
  void sub_directory(std::string_view, int32_t, int32_t) { next_table(); }
  void string(loc::stream_cursor& loc, const loc::string_entry& entry) {
    const size_t size = loc::text_size(loc, entry.kind, max_text_);
    read_.resize(size);
    loc::read_text(loc, entry.kind, &read_[0], size);
    if (!ok_) return;
    const table_place& table = map_.tables[tables_ - 1];
    const uint32_t e = table.first + in_table_;
    if (in_table_ >= table.count || entry.id != map_.entries[e].id) {
      ok_ = false;
      return;
    }
    ++in_table_;
    const int32_t change = change_of_[e];
    if (change < 0) {
      ok_ = size == map_.entries[e].size && loc::text_fingerprint(read_.data(), size) == map_.fingerprints[e];
      return;
    }
    // The bytes that the XML's text became, as the extractor reduces them: all of them, or
    // the first of each pair.
    const std::string_view bytes = changes_.bytes_of(changes_.list[static_cast<size_t>(change)]);
    const size_t step = entry.kind == text_kind::bytes ? 1 : 2;
    ok_ = bytes.size() == size * step;
    for (size_t i = 0; ok_ && i < size; ++i) ok_ = read_[i] == bytes[i * step];
  }

  // Whether every table and string came out as expected, and no more of them.
  bool passed() const { return ok_ && tables_ == map_.tables.size() && whole_table(); }

 private:
  // Whether the table read last had all its strings.
  bool whole_table() const { return tables_ == 0 || in_table_ == map_.tables[tables_ - 1].count; }
  void next_table() {
    ok_ = ok_ && whole_table() && tables_ < map_.tables.size();
    ++tables_;
    in_table_ = 0;
  }

  const file_map& map_;
  const loc::text_changes& changes_;
  const std::vector<int32_t>& change_of_;
  const size_t max_text_;
  std::string read_;
  size_t tables_ = 0;      // tables begun
  uint32_t in_table_ = 0;  // strings read of the table begun last
  bool ok_ = true;
};

bool reads_back(const std::vector<char>& file, const std::string& tail, const file_map& map,
                const loc::text_changes& changes, const std::vector<int32_t>& change_of) {
  memory_file source(file, tail);
  loc::loc_stream loc(source);
  if (!loc::read_magic(loc)) return false;
  read_back check(map, changes, change_of, file.size() + tail.size());
  return loc::walk(loc, check) && check.passed();
}

// ---- Files -----------------------------------------------------------------------------

// Reads `size` bytes of `in` from its start into `out`; gives how many there were (fewer if
// the file ended sooner), or -1 if a read failed.
long long read_whole(platform::input_file& in, char* out, uint64_t size) {
  uint64_t got = 0;
  while (got < size) {
    const long long n = in.read_at(got, out + got, static_cast<size_t>(size - got));
    if (n < 0) return -1;
    if (n == 0) break;
    got += static_cast<uint64_t>(n);
  }
  return static_cast<long long>(got);
}

enum class magic { present, absent, read_failed };

magic starts_with_magic(platform::input_file& in) {
  char head[loc::magic_size];
  const long long got = in.read_at(0, head, sizeof head);
  if (got < 0) return magic::read_failed;
  return got == loc::magic_size && std::memcmp(head, loc::magic, sizeof head) == 0 ? magic::present
                                                                                   : magic::absent;
}

pack_result outcome_only(pack_outcome outcome) {
  pack_result r;
  r.outcome = outcome;
  return r;
}

}  // namespace

pack_result pack_in_memory(std::vector<char>& file, std::string& tail, std::unique_ptr<char[]> xml,
                           size_t xml_size) {
  pack_result result;
  tail.clear();
  try {
    memory_file source(file);
    loc::loc_stream loc(source);
    file_map map;
    if (!loc::read_magic(loc) || !loc::map_file(loc, static_cast<int64_t>(file.size()), map))
      return outcome_only(pack_outcome::unknown_format);

    // The XML is held only while it is matched: the changes, and the line of each entry for
    // a problem found later, are all that is kept of it.
    if (xml_size >= sizeof loc::magic && std::memcmp(xml.get(), loc::magic, sizeof loc::magic) == 0) {
      result.problems.add({1, "the XML file is a LOC file, not the XML that the extractor writes"});
      result.outcome = pack_outcome::refused;
      return result;
    }
    auto doc = std::make_unique<xml::extracted_xml>();
    switch (doc->load(std::move(xml), xml_size, result.problems)) {
      case xml::load_status::ok: break;
      case xml::load_status::refused: result.outcome = pack_outcome::refused; return result;
      case xml::load_status::out_of_memory: return outcome_only(pack_outcome::out_of_memory);
    }
    matcher match(file, map, *doc, result.problems);
    if (!match.run()) {
      result.outcome = pack_outcome::refused;
      return result;
    }
    doc.reset();
    platform::return_freed_memory();

    std::vector<loc::placement_conflict> conflicts;
    if (!loc::place_texts(map, match.changes(), file, tail, result.figures, conflicts)) {
      add_conflicts(match.lines(), map, conflicts, result.problems);
      result.outcome = pack_outcome::refused;
      return result;
    }
    // With no change the new file is the original's bytes, which the map's walk has just
    // read by the extractor's rules; otherwise it is read back whole.
    if (!match.changes().empty() && !reads_back(file, tail, map, match.changes(), match.change_of())) {
      result.outcome = pack_outcome::internal_error;
      return result;
    }
    result.outcome = pack_outcome::success;
    return result;
  } catch (const std::bad_alloc&) {
    return outcome_only(pack_outcome::out_of_memory);
  } catch (const std::length_error&) {
    return outcome_only(pack_outcome::out_of_memory);
  }
}

pack_result pack_files(const platform::arg_char* loc_arg, const platform::arg_char* xml_arg,
                       const platform::arg_char* output_arg) {
  try {
    std::string loc_path = platform::path_from_arg(loc_arg);
    std::string xml_path = platform::path_from_arg(xml_arg);
    auto loc_in = std::make_unique<platform::input_file>();
    auto xml_in = std::make_unique<platform::input_file>();
    if (!loc_in->open(loc_path) || !xml_in->open(xml_path))
      return outcome_only(pack_outcome::cannot_open_input);
    // Two paths in either order: the LOC file is the one that starts with the magic. A read
    // that fails here is a read error, not a file without the magic.
    if (!output_arg) {
      const magic first = starts_with_magic(*loc_in);
      const magic second = first == magic::absent ? starts_with_magic(*xml_in) : magic::absent;
      if (first == magic::read_failed || second == magic::read_failed)
        return outcome_only(pack_outcome::cannot_read_input);
      if (second == magic::present) {
        std::swap(loc_in, xml_in);
        std::swap(loc_path, xml_path);
      }
    }
    const std::string output_path = output_arg ? platform::path_from_arg(output_arg) : loc_path + ".new";
    platform::output_file out;
    if (!out.open(output_path, loc_in.get(), xml_in.get()))
      return outcome_only(pack_outcome::cannot_open_output);

    const long long loc_size = loc_in->size();
    const long long xml_size = xml_in->size();
    if (loc_size < 0 || xml_size < 0) return outcome_only(pack_outcome::cannot_read_input);
    if (static_cast<uint64_t>(xml_size) >= xml_ceiling || static_cast<uint64_t>(loc_size) > SIZE_MAX / 2)
      return outcome_only(pack_outcome::out_of_memory);

    std::vector<char> file;
    file.reserve(static_cast<size_t>(loc_size));
    platform::prefer_huge_pages(file.data(), file.capacity());
    file.resize(static_cast<size_t>(loc_size));
    const long long loc_got = read_whole(*loc_in, file.data(), file.size());
    if (loc_got < 0) return outcome_only(pack_outcome::cannot_read_input);
    file.resize(static_cast<size_t>(loc_got));
    std::unique_ptr<char[]> xml(new char[static_cast<size_t>(xml_size) + 1]);
    platform::prefer_huge_pages(xml.get(), static_cast<size_t>(xml_size));
    const long long xml_got = read_whole(*xml_in, xml.get(), static_cast<uint64_t>(xml_size));
    if (xml_got < 0) return outcome_only(pack_outcome::cannot_read_input);

    std::string tail;
    pack_result result = pack_in_memory(file, tail, std::move(xml), static_cast<size_t>(xml_got));
    if (result.outcome != pack_outcome::success) return result;
    // Read to the end; an open input could not be replaced through a hard link.
    loc_in->close();
    xml_in->close();
    constexpr size_t piece = size_t{1} << 20;
    for (const std::string_view part : {std::string_view(file.data(), file.size()), std::string_view(tail)}) {
      for (size_t at = 0; at < part.size(); at += piece)
        if (!out.write(part.data() + at, std::min(piece, part.size() - at)))
          return outcome_only(pack_outcome::cannot_write_output);
    }
    if (!out.commit()) return outcome_only(pack_outcome::cannot_write_output);
    return result;
  } catch (const std::bad_alloc&) {
    return outcome_only(pack_outcome::out_of_memory);
  }
}
