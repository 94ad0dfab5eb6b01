#include "random_loc.h"

#include <algorithm>
#include <cstring>

#include "test_rng.h"

namespace loc_test {
namespace {

// The bytes a text may hold: letters and space mostly, and the bytes that the XML escapes,
// line ends, control bytes and bytes above 0x7F (0x80 and 0x81 among them).
unsigned char text_byte(rng& r) {
  static constexpr unsigned char special[] = {'&',  '<',  '>',  '"',  '\'', '\n', '\r', 0x01, 0x09,
                                              0x7F, 0x80, 0x81, 0x9F, 0xA0, 0xE9, 0xFF, ']',  ' '};
  if (r.one_in(4)) return special[r.below(sizeof special)];
  return static_cast<unsigned char>('a' + r.below(26));
}

struct text_blob {
  std::string chars;  // what the extractor shows
  bool pairs;
  std::string bytes;  // as stored, with what ends it
  size_t at = 0;
};

void put_i32(std::string& file, size_t at, int32_t v) {
  const auto u = static_cast<uint32_t>(v);
  for (int i = 0; i < 4; ++i) file[at + i] = static_cast<char>((u >> (8 * i)) & 0xFF);
}

struct table_plan {
  bool pairs;
  std::vector<int32_t> ids;
  // Per entry: the text it names (index into the blobs) and how far into it it starts.
  std::vector<std::pair<size_t, size_t>> texts;
  size_t at = 0;
};

}  // namespace

random_file make_random_loc(uint32_t seed) {
  rng r(seed);
  const int subdirs = static_cast<int>(r.below(4));
  std::vector<table_plan> tables;  // the codes table first, then the distinct sub tables
  std::vector<size_t> dir_table;   // per directory entry, its table
  std::vector<text_blob> blobs;

  const auto plan_table = [&](bool pairs) {
    table_plan t;
    t.pairs = pairs;
    const int n = static_cast<int>(r.below(6));
    for (int i = 0; i < n; ++i) {
      t.ids.push_back(static_cast<int32_t>(r.below(2000)) - 1000);
      // A text of its own, or one that an earlier entry of this kind names (whole, or
      // from a character inside it).
      std::vector<size_t> same_kind;
      for (size_t b = 0; b < blobs.size(); ++b)
        if (blobs[b].pairs == pairs) same_kind.push_back(b);
      if (!same_kind.empty() && r.one_in(4)) {
        const size_t b = same_kind[r.below(static_cast<uint32_t>(same_kind.size()))];
        const size_t chars = blobs[b].chars.size();
        const size_t into = r.one_in(2) || chars == 0 ? 0 : r.below(static_cast<uint32_t>(chars + 1));
        t.texts.push_back({b, into});
        continue;
      }
      text_blob blob;
      blob.pairs = pairs;
      const size_t size = r.one_in(8) ? 60 + r.below(200) : r.below(12);
      for (size_t k = 0; k < size; ++k) blob.chars.push_back(static_cast<char>(text_byte(r)));
      for (char c : blob.chars) {
        blob.bytes.push_back(c);
        // The second byte of a pair, which the extractor skips: zero mostly, but any.
        if (pairs) blob.bytes.push_back(r.one_in(3) ? static_cast<char>(r.below(256)) : 0);
      }
      blob.bytes.push_back(0);
      if (pairs) blob.bytes.push_back(r.one_in(3) ? static_cast<char>(1 + r.below(255)) : 0);
      blobs.push_back(blob);
      t.texts.push_back({blobs.size() - 1, 0});
    }
    tables.push_back(t);
  };

  plan_table(false);
  for (int d = 0; d < subdirs; ++d) {
    if (tables.size() > 1 && r.one_in(4)) {  // a table that another directory entry names too
      dir_table.push_back(dir_table[r.below(static_cast<uint32_t>(dir_table.size()))]);
      continue;
    }
    plan_table(true);
    dir_table.push_back(tables.size() - 1);
  }

  // Everything after the header and the directory is laid out in a random order, with a
  // few bytes of any value between.
  std::string file(28 + 24 * static_cast<size_t>(subdirs), '\0');
  std::memcpy(&file[0], "OLTX\1", 5);
  for (size_t i = 5; i < 20; ++i) file[i] = static_cast<char>(r.below(256));
  put_i32(file, 20, subdirs);
  std::vector<std::pair<bool, size_t>> order;  // (is a table, index)
  for (size_t t = 0; t < tables.size(); ++t) order.push_back({true, t});
  for (size_t b = 0; b < blobs.size(); ++b) order.push_back({false, b});
  for (size_t i = order.size(); i > 1; --i) std::swap(order[i - 1], order[r.below(static_cast<uint32_t>(i))]);
  for (const auto& [is_table, index] : order) {
    for (uint32_t gap = r.below(4); gap > 0; --gap) file.push_back(static_cast<char>(r.below(256)));
    if (is_table) {
      table_plan& t = tables[index];
      t.at = file.size();
      file.append(8 + 8 * t.ids.size(), '\0');
      for (size_t k = 4; k < 8; ++k) file[t.at + k] = static_cast<char>(r.below(256));
    } else {
      if (blobs[index].pairs && file.size() % 2 != 0 && r.one_in(2)) file.push_back('\0');
      blobs[index].at = file.size();
      file += blobs[index].bytes;
    }
  }
  // A directory entry's bytes between its fields are not read: any value.
  for (int d = 0; d < subdirs; ++d) {
    const size_t at = 28 + 24 * static_cast<size_t>(d);
    for (size_t k = 0; k < 4; ++k) file[at + k] = static_cast<char>(r.one_in(5) ? 0 : 'A' + r.below(26));
    for (size_t k = 4; k < 16; ++k) file[at + k] = static_cast<char>(r.below(256));
    put_i32(file, at + 16, static_cast<int32_t>(tables[dir_table[static_cast<size_t>(d)]].at));
  }
  put_i32(file, 24, static_cast<int32_t>(tables[0].at) - 16);

  random_file out;
  size_t key_base = 0;
  std::vector<size_t> table_key(tables.size());
  for (size_t t = 0; t < tables.size(); ++t) {
    table_key[t] = key_base;
    key_base += tables[t].ids.size();
  }
  const auto walk_table = [&](size_t t) {
    const table_plan& table = tables[t];
    put_i32(file, table.at, static_cast<int32_t>(table.ids.size()));
    for (size_t i = 0; i < table.ids.size(); ++i) {
      const size_t at = table.at + 8 + 8 * i;
      const text_blob& blob = blobs[table.texts[i].first];
      const size_t into = table.texts[i].second;
      const size_t text_at = blob.at + (table.pairs ? 2 * into : into);
      put_i32(file, at, table.ids[i]);
      put_i32(file, at + 4, static_cast<int32_t>(text_at - table.at));
      const size_t chars = blob.chars.size() - into;
      out.entries.push_back(
          {at, text_at, table.pairs ? 2 * (chars + 1) : chars + 1, table.pairs, table_key[t] + i});
    }
  };
  walk_table(0);
  for (size_t d : dir_table) walk_table(d);
  out.bytes = file;
  return out;
}

}  // namespace loc_test
