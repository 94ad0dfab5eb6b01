// Small LOC files for the tests, built with the byte builder.
#include "loc_files.h"

#include <climits>

#include "loc_builder.h"

namespace loc_test {

// A LOC file with something of each kind: an empty text, a negative id, text that needs
// entity references, a sub-directory with two-byte texts (of which only the first byte of
// each pair is kept, "€" included) and an empty sub-directory. 188 bytes.
std::string every_kind_of_entry() {
  loc_bytes b;
  b.raw("OLTX").byte(1).zeros(15);
  b.i32(2).i32(0x3C);                                 // 0x14: two sub-directories, codes table at 0x3C + 16
  b.raw("MENU").zeros(12).i32(0x80).zeros(4);         // 0x1C
  b.raw("HUD").byte(0).zeros(12).i32(0xB4).zeros(4);  // 0x34
  b.i32(3).zeros(4);                                  // 0x4C: the codes table
  b.i32(10).i32(0x20).i32(11).i32(0x25).i32(-2).i32(0x21);
  b.text("");                // 0x6C
  b.text("Neg");             // 0x6D
  b.text("Fish & <Chips>");  // 0x71
  b.i32(2).zeros(4);         // 0x80: MENU
  b.i32(100).i32(0x18).i32(101).i32(0x22);
  b.wide_text("It's");  // 0x98
  // 0xA2: "Café 5€" as two-byte characters; "€" is 20AC.
  for (uint8_t c : {0x43, 0, 0x61, 0, 0x66, 0, 0xE9, 0, 0x20, 0, 0x35, 0, 0xAC, 0x20, 0, 0}) b.byte(c);
  b.zeros(2);
  b.i32(0).zeros(4);  // 0xB4: HUD
  return b.str();
}

extern const std::string every_kind_of_entry_xml =
    "<xml game=\"Vesk\">\r\n"
    "\t<sub id=\"codes\">\r\n"
    "\t\t<string id=\"10\"/>\r\n"
    "\t\t<string id=\"11\">Fish &amp; &lt;Chips&gt;</string>\r\n"
    "\t\t<string id=\"-2\">Neg</string>\r\n"
    "\t</sub>\r\n"
    "\t<sub id=\"MENU\">\r\n"
    "\t\t<string id=\"100\">It&apos;s</string>\r\n"
    "\t\t<string id=\"101\">Caf\xE9 5\xAC</string>\r\n"
    "\t</sub>\r\n"
    "\t<sub id=\"HUD\"> </sub>\r\n"
    "</xml>\r\n"
    "\r\n";

std::string base_loc() { return make_loc({{1, "A"}, {2, "B"}}, {{"EN", {{3, "C"}}}}); }

std::string base_with(size_t offset, int32_t v) {
  return loc_bytes().raw(base_loc()).patch_i32(offset, v).str();
}

std::string codes_text_to_end(bool last_entry_at_end) {
  std::string f = make_loc({{1, "A"}, {2, "Tail"}});
  f.pop_back();
  if (!last_entry_at_end) {  // swap the two text positions
    loc_bytes b;
    b.raw(f).patch_i32(40, 26).patch_i32(48, 24);
    f = b.str();
  }
  return f;
}

std::string many_strings_loc(int n) {
  std::vector<loc_string> codes;
  loc_subdir big{"BIG", {}};
  for (int i = 0; i < n; ++i) {
    codes.push_back({i, "code " + std::to_string(i) + " & more"});
    big.strings.push_back({100000 + i, "<wide " + std::to_string(i) + ">"});
  }
  return make_loc(codes, {big});
}

std::string one_text_many_times(int entries, size_t text_size) {
  loc_bytes b;
  b.raw("OLTX").byte(1).zeros(15).i32(0).i32(12);  // no sub-directories; codes table at 12 + 16
  b.i32(entries).zeros(4);
  for (int i = 0; i < entries; ++i) b.i32(i).i32(8 + 8 * entries);
  b.raw(std::string(text_size, 'x')).byte(0);
  return b.str();
}

std::string one_table_named(int names) {
  std::vector<loc_subdir> dirs = {{"T1", {{3, "Ca"}, {4, "Db"}}}};
  for (int k = 2; k <= names; ++k) dirs.push_back({"T" + std::to_string(k), {}});
  loc_bytes b;
  b.raw(make_loc({{1, "A"}}, dirs));
  // Each directory entry's position field (the directory starts at 28, 24 bytes an entry,
  // the field 16 bytes in) set to the first one's: the other tables are left unread.
  const std::string& s = b.str();
  int32_t first = 0;
  for (int i = 3; i >= 0; --i) first = first << 8 | static_cast<unsigned char>(s[44 + i]);
  for (int k = 1; k < names; ++k) b.patch_i32(44 + 24 * static_cast<size_t>(k), first);
  return b.str();
}

std::string one_table_everywhere(int dirs, int entries, size_t text_size) {
  const int32_t table = 28 + 24 * dirs;
  loc_bytes b;
  b.raw("OLTX").byte(1).zeros(15).i32(dirs).i32(table - 16);  // the codes table is that table too
  for (int i = 0; i < dirs; ++i) b.raw("D").zeros(3).zeros(12).i32(table).zeros(4);
  b.i32(entries).zeros(4);
  for (int i = 0; i < entries; ++i) b.i32(i).i32(8 + 8 * entries);
  b.wide_text(std::string(text_size, 'x'));
  return b.str();
}

namespace {

// The codes table's only text ends the file without a zero byte, and a directory entry
// (with an empty table placed before the codes table) follows in the walk.
std::string codes_text_to_end_with_directory() {
  loc_bytes b;
  b.raw("OLTX").byte(1).zeros(15).i32(1).i32(60 - 16);
  b.raw("EN").zeros(2).zeros(12).i32(52).zeros(4);
  b.i32(0).zeros(4);
  b.i32(1).zeros(4).i32(1).i32(16).raw("Tail");
  return b.str();
}

std::string with_byte(std::string bytes, size_t at, char c) {
  bytes[at] = c;
  return bytes;
}

}  // namespace

const std::vector<malformed_file>& malformed_files() {
  static const std::vector<malformed_file> files = {
      {"empty_file", ""},
      {"magic_cut", "OLTX"},
      {"magic_lower_case", "oltx" + base_loc().substr(4)},
      {"version_byte_2", "OLTX\x02" + base_loc().substr(5)},
      {"magic_only", std::string("OLTX\x01", 5)},
      {"header_cut_in_strcodesbeg", base_loc().substr(0, 26)},
      {"codes_table_beyond_end", base_with(24, 1000)},
      {"codes_table_position_negative", base_with(24, -17)},
      {"codes_table_position_wraps_negative", base_with(24, INT32_MAX)},
      {"codes_count_beyond_entries", base_with(52, INT32_MAX)},
      {"codes_entry_cut", base_loc().substr(0, 66)},
      {"codes_text_beyond_end", base_with(64, 1000)},
      {"codes_text_position_negative", base_with(64, -100)},
      {"codes_text_position_wraps_negative", base_with(64, INT32_MAX)},
      {"earlier_codes_text_runs_to_end", codes_text_to_end(false)},
      // The last codes text may run to the end, but it must start before it.
      {"last_codes_text_starts_at_the_end",
       [] {
         std::string f = make_loc({{1, "A"}, {2, ""}});
         f.pop_back();
         return f;
       }()},
      {"last_codes_text_runs_to_end_before_directory", codes_text_to_end_with_directory()},
      {"directory_beyond_end", base_with(20, 1000)},
      {"directory_count_huge", base_with(20, INT32_MAX)},
      {"sub_table_beyond_end", base_with(44, 1000)},
      {"sub_table_position_negative", base_with(44, -1)},
      {"sub_count_field_cut_by_end", base_with(44, 98)},
      {"sub_count_beyond_entries", base_with(80, 1000)},
      {"sub_entry_cut", base_loc().substr(0, 90)},
      {"sub_text_beyond_end", base_with(92, 1000)},
      {"sub_text_position_negative", base_with(92, -200)},
      {"sub_text_position_wraps_negative", base_with(92, INT32_MAX)},
      {"sub_text_runs_into_end", base_loc().substr(0, 98)},
      {"sub_text_char_is_last_byte", base_loc().substr(0, 97)},
      {"every_kind_of_entry_magic_wrong", with_byte(every_kind_of_entry(), 3, 'Y')},
      {"every_kind_of_entry_magic_with_0", with_byte(every_kind_of_entry(), 4, 0)},
      {"every_kind_of_entry_header_cut", every_kind_of_entry().substr(0, 0x1A)},
      {"every_kind_of_entry_codes_entries_cut", every_kind_of_entry().substr(0, 0x58)},
      {"every_kind_of_entry_codes_text_cut", every_kind_of_entry().substr(0, 0x7A)},
      {"every_kind_of_entry_sub_text_cut", every_kind_of_entry().substr(0, 0x9C)},
      {"every_kind_of_entry_last_table_cut", every_kind_of_entry().substr(0, 0xB6)},
      {"every_kind_of_entry_codes_table_before_start",
       loc_bytes().raw(every_kind_of_entry()).patch_i32(0x18, -100).str()},
      {"every_kind_of_entry_sub_table_past_end",
       loc_bytes().raw(every_kind_of_entry()).patch_i32(0x44, 0x1000).str()},
  };
  return files;
}

}  // namespace loc_test
