// The fuzz target: arbitrary bytes through the whole conversion (magic check, table walk,
// tree, text form), in memory, with the properties every outcome must have checked on
// each input. A broken property is reported on the standard error and aborts, which the
// fuzzer records as a finding.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "loc/file_map.h"
#include "loc/layout.h"
#include "loc/placement.h"
#include "loc/walk.h"
#include "memory_io.h"
#include "programs/extract/extract.h"
#include "programs/extract/extract_tree.h"
#include "xml/document.h"
#include "xml/pool.h"

namespace {

// Well under the fuzzer's own memory limit, and low enough that an input asking for a
// huge tree reaches it in a few milliseconds.
constexpr size_t fuzz_pool_size = size_t{1} << 20;

[[noreturn]] void broken(const char* property) {
  std::fprintf(stderr, "fuzz_convert: property broken: %s\n", property);
  std::abort();
}

void check(bool holds, const char* property) {
  if (!holds) broken(property);
}

constexpr long long rejected = -1;
constexpr long long out_of_memory = -2;

// The string elements of the tree that the walk builds from `bytes`, counted in the tree;
// rejected if the magic is not there or the walk gives no tree, out_of_memory if it runs
// out of memory.
long long tree_strings(const std::string& bytes) {
  loc_test::memory_source in(bytes);
  loc::loc_stream loc(in);
  if (!loc::read_magic(loc)) return rejected;
  auto doc = std::make_unique<xml::tree_document>();
  try {
    if (!walk_tables(loc, *doc)) return rejected;
  } catch (const std::bad_alloc&) {
    return out_of_memory;
  } catch (const std::length_error&) {
    return out_of_memory;
  }
  return static_cast<long long>(xml::count_strings(*doc));
}

// The packer's map of `bytes`: whether the magic check and the walk take the file.
bool mapped(const std::string& bytes, loc::file_map& map) {
  loc_test::memory_source in(bytes);
  loc::loc_stream loc(in);
  return loc::read_magic(loc) && loc::map_file(loc, static_cast<int64_t>(bytes.size()), map);
}

// One entry's text changed, chosen and made from the input's bytes: a placement that is
// made gives a file that the walk takes, with that text of its new size and every other as
// long as before.
void check_placement(const std::string& bytes, const loc::file_map& map) {
  if (map.entries.empty()) return;
  const size_t h = std::hash<std::string>()(bytes);
  const auto entry = static_cast<uint32_t>(h % map.entries.size());
  const bool pairs = entry >= map.tables[0].count;                // the codes table's entries come first
  const int64_t longer = static_cast<int64_t>((h >> 8) % 5) - 2;  // -2 to +2 characters
  const auto chars = static_cast<size_t>(std::max<int64_t>(0, int64_t{map.entries[entry].size} + longer));
  std::string text(pairs ? 2 * chars : chars, '\0');
  for (size_t i = 0; i < chars; ++i) text[pairs ? 2 * i : i] = static_cast<char>('a' + i % 26);
  loc::text_changes change;
  change.add(entry, text);
  std::vector<char> file(bytes.begin(), bytes.end());
  loc::placement_figures figures;
  std::vector<loc::placement_conflict> conflicts;
  loc::file_tail tail;
  if (!loc::place_texts(map, change, file, tail, figures, conflicts)) {
    check(file.size() == bytes.size() && std::equal(file.begin(), file.end(), bytes.begin()),
          "a refused placement leaves the file as it was");
    return;
  }
  check(figures.in_place + figures.moved == 1 && file.size() == bytes.size() &&
            tail.size == figures.bytes_added,
        "a placement counts its change and what it adds");
  loc::file_map placed;
  check(mapped(std::string(file.begin(), file.end()) + tail.whole(change.bytes), placed),
        "a placed file is taken by the walk");
  check(placed.entries.size() == map.entries.size(), "a placed file has the same entries");
  for (uint32_t e = 0; e < map.entries.size(); ++e)
    check(placed.entries[e].size == (e == entry ? chars : map.entries[e].size),
          "a placed file's texts are as long as before, but the changed one");
}

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// The "<string" start tags of a text form. Every "<" of the text must open one of the
// tags the tree can hold: texts and attribute values have theirs escaped, so none of
// their bytes can pass for a tag.
long long string_tags(std::string_view text) {
  static const std::string_view tags[] = {"<xml ", "</xml>", "<sub ", "</sub>", "<string ", "</string>"};
  long long n = 0;
  for (size_t at = text.find('<'); at != std::string_view::npos; at = text.find('<', at + 1)) {
    const std::string_view rest = text.substr(at);
    bool known = false;
    for (std::string_view tag : tags) known = known || starts_with(rest, tag);
    check(known, "every '<' opens a tag of the tree");
    if (starts_with(rest, "<string ")) ++n;
  }
  return n;
}

void check_text_form(const std::string& text, long long strings) {
  const std::string_view tail = "</xml>\r\n\r\n";
  check(starts_with(text, "<xml game=\"Vesk\">\r\n"), "the text starts with the root");
  check(text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0,
        "the text ends with </xml> and two CR LF");
  for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1))
    check(at > 0 && text[at - 1] == '\r', "every LF is stored as CR LF");
  check(string_tags(text) == strings, "one <string tag for each string element of the tree");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  xml::set_max_pool_size(fuzz_pool_size);
  const std::string bytes(reinterpret_cast<const char*>(data), size);

  const loc_test::converted first = loc_test::convert_bytes(bytes);
  check(xml::pool_room() == fuzz_pool_size, "the pool hands back all its room");
  check(xml::pool_held() == 0, "the pool hands back all its memory");
  // The second run counts the reads that a conversion of these bytes makes.
  loc_test::failing_once counted(bytes, 0);
  loc_test::string_sink second;
  check(convert(counted, second) == first.result && second.text == first.text,
        "the same bytes give the same outcome");
  check(first.result != outcome::cannot_read_input, "bytes in memory are always read");

  // One of those reads fails, chosen from the input's bytes: whatever the file, the run
  // reports the read error and writes nothing.
  check(counted.reads > 0, "a conversion reads its input");
  const int bad = 1 + static_cast<int>(std::hash<std::string>()(bytes) % static_cast<size_t>(counted.reads));
  loc_test::failing_once failing(bytes, bad);
  loc_test::string_sink unread;
  check(convert(failing, unread) == outcome::cannot_read_input, "a failed read is reported as one");
  check(unread.writes == 0, "a run whose read failed writes nothing");

  const bool magic = size >= sizeof loc::magic && std::memcmp(data, loc::magic, sizeof loc::magic) == 0;
  switch (first.result) {
    case outcome::success: {
      check(magic, "only a file with the magic converts");
      const long long strings = tree_strings(bytes);
      check(strings >= 0, "the walk builds the tree that was written");
      check_text_form(first.text, strings);
      loc::file_map map;
      check(mapped(bytes, map), "the packer's map takes a file that converts");
      check_placement(bytes, map);
      break;
    }
    case outcome::unknown_format: {
      check(first.writes == 0, "a rejected file writes nothing");
      check(tree_strings(bytes) == rejected, "the magic check or the walk rejects the file");
      loc::file_map map;
      check(!mapped(bytes, map), "the packer's map rejects a file that does not convert");
      break;
    }
    case outcome::out_of_memory:
      check(first.writes == 0, "a run out of memory writes nothing");
      check(magic, "only a file with the magic is walked");
      break;
    default: broken("a conversion in memory succeeds, is rejected or runs out of memory");
  }
  return 0;
}
