// The packer's map of a LOC file: where each table, entry and text lies, and that the map
// takes exactly the files the extractor takes.
#include "loc/file_map.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "programs/extract/extract.h"
#include "loc/loc_stream.h"
#include "loc/walk.h"
#include "loc_builder.h"
#include "loc_files.h"
#include "memory_io.h"

namespace {

using loc::text_kind;
using loc_test::make_loc;

// What map_file made of a file: accepted, rejected, or a read that failed.
enum class mapped { whole, rejected, unreadable };

mapped map_bytes(platform::byte_source& in, int64_t size, loc::file_map& map) {
  loc::loc_stream loc(in);
  if (!loc::read_magic(loc) || !loc::map_file(loc, size, map))
    return loc.read_failed() ? mapped::unreadable : mapped::rejected;
  return mapped::whole;
}

mapped as_extracted(outcome o) {
  return o == outcome::success             ? mapped::whole
         : o == outcome::cannot_read_input ? mapped::unreadable
                                           : mapped::rejected;
}

loc::file_map map_of(const std::string& file) {
  loc::file_map map;
  loc_test::memory_source in(file);
  EXPECT_EQ(map_bytes(in, static_cast<int64_t>(file.size()), map), mapped::whole);
  return map;
}

TEST(file_map, every_kind_of_entry) {
  const loc::file_map map = map_of(loc_test::every_kind_of_entry());
  EXPECT_EQ(map.file_size, 188);
  ASSERT_EQ(map.tables.size(), 3u);
  const struct {
    int32_t dir_entry_at, base;
    text_kind kind;
    const char* name;
    uint32_t first, count;
  } tables[] = {{-1, 0x4C, text_kind::bytes, "", 0, 3},
                {0x1C, 0x80, text_kind::pairs, "MENU", 3, 2},
                {0x34, 0xB4, text_kind::pairs, "HUD", 5, 0}};
  for (uint32_t t = 0; t < 3; ++t) {
    const loc::table_place& p = map.tables[t];
    EXPECT_EQ(p.dir_entry_at, tables[t].dir_entry_at) << t;
    EXPECT_EQ(p.base, tables[t].base) << t;
    EXPECT_EQ(p.kind, tables[t].kind) << t;
    EXPECT_EQ(p.name, tables[t].name) << t;
    EXPECT_EQ(p.first, tables[t].first) << t;
    EXPECT_EQ(p.count, tables[t].count) << t;
    EXPECT_EQ(p.same_as, t);
  }
  const struct {
    int32_t at, id, text_at;
    uint32_t size;
    int64_t place;
  } entries[] = {{0x54, 10, 0x6C, 0, 1},
                 {0x5C, 11, 0x71, 14, 15},
                 {0x64, -2, 0x6D, 3, 4},
                 {0x88, 100, 0x98, 4, 10},
                 {0x90, 101, 0xA2, 7, 16}};
  ASSERT_EQ(map.entries.size(), 5u);
  for (uint32_t e = 0; e < 5; ++e) {
    const loc::entry_place& p = map.entries[e];
    EXPECT_EQ(p.at, entries[e].at) << e;
    EXPECT_EQ(p.id, entries[e].id) << e;
    EXPECT_EQ(p.text_at, entries[e].text_at) << e;
    EXPECT_EQ(p.size, entries[e].size) << e;
    EXPECT_EQ(loc::place_size(map, e < 3 ? text_kind::bytes : text_kind::pairs, p), entries[e].place) << e;
  }
}

// A table that three directory entries name is read three times but held once; the codes
// table at the same base, read as one-byte texts, is another table.
TEST(file_map, a_table_read_again_shares_its_entries) {
  const loc::file_map map = map_of(loc_test::one_table_everywhere(3, 2, 5));
  ASSERT_EQ(map.tables.size(), 4u);
  EXPECT_EQ(map.entries.size(), 4u);
  EXPECT_EQ(map.tables[0].same_as, 0u);
  EXPECT_EQ(map.entries[0].size, 1u);  // "x", then the pair's zero
  for (uint32_t t = 1; t < 4; ++t) {
    EXPECT_EQ(map.tables[t].base, map.tables[0].base);
    EXPECT_EQ(map.tables[t].dir_entry_at, 28 + 24 * static_cast<int32_t>(t - 1));
    EXPECT_EQ(map.tables[t].same_as, 1u);
    EXPECT_EQ(map.tables[t].first, 2u);
    EXPECT_EQ(map.tables[t].count, 2u);
  }
  EXPECT_EQ(map.entries[2].size, 5u);
}

// A text's place is cut where the file ends: a last codes text without its zero, a last
// pair without its second byte.
TEST(file_map, places_end_at_the_end_of_the_file) {
  const loc::file_map to_end = map_of(loc_test::codes_text_to_end(true));
  EXPECT_EQ(loc::place_size(to_end, text_kind::bytes, to_end.entries[1]), 4);
  EXPECT_EQ(loc::place_size(to_end, text_kind::bytes, to_end.entries[0]), 2);
  const loc::file_map cut_pair = map_of(loc_test::base_loc().substr(0, 99));
  EXPECT_EQ(loc::place_size(cut_pair, text_kind::pairs, cut_pair.entries[2]), 3);
}

// Files the extractor takes and files it does not, each also with every read failing in turn.
std::vector<std::pair<std::string, std::string>> files_to_map() {
  constexpr size_t block = loc::loc_stream::block_size;
  std::vector<std::pair<std::string, std::string>> files = {
      {"every_kind_of_entry", loc_test::every_kind_of_entry()},
      {"base", loc_test::base_loc()},
      {"last_codes_text_runs_to_the_end", loc_test::codes_text_to_end(true)},
      {"final_pair_zero_as_last_byte", loc_test::base_loc().substr(0, 99)},
      {"one_table_everywhere", loc_test::one_table_everywhere(3, 2, 5)},
      {"texts_over_blocks",
       make_loc({{1, "A"}, {2, std::string(2 * block + 7, 'x')}, {3, "B"}},
                {{"EN", {{5, std::string(block + 3, 'z')}, {6, "C"}}}, {"FR", {{7, "D"}}}})},
  };
  for (const loc_test::malformed_file& f : loc_test::malformed_files()) files.emplace_back(f.name, f.bytes);
  return files;
}

TEST(file_map, takes_exactly_what_the_extractor_takes) {
  for (const auto& [name, bytes] : files_to_map()) {
    const int64_t size = static_cast<int64_t>(bytes.size());
    loc_test::failing_once counted(bytes, 0);
    loc::file_map map;
    const mapped whole = map_bytes(counted, size, map);
    EXPECT_EQ(whole, as_extracted(loc_test::convert_bytes(bytes).result)) << name;
    for (int bad = 1; bad <= counted.reads; ++bad) {
      loc_test::failing_once in(bytes, bad);
      loc_test::failing_once extracted(bytes, bad);
      loc_test::string_sink out;
      EXPECT_EQ(map_bytes(in, size, map), mapped::unreadable) << name << ", read " << bad << " failing";
      EXPECT_EQ(as_extracted(convert(extracted, out)), mapped::unreadable) << name << ", read " << bad;
    }
  }
}

}  // namespace
