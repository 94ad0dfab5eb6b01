// The walk's consumer that records where each table, entry and text lies. Each text is read
// as the extractor reads it (into a scratch buffer that is kept), so that the stream's flags,
// and with them what is accepted, are the extractor's.
#include "loc/file_map.h"

#include <cstdint>
#include <new>
#include <stdexcept>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "loc/walk.h"

namespace loc {
namespace {

class map_builder {
 public:
  explicit map_builder(file_map& map) : map_(map) {}

  void codes_table(int32_t base) { start_table(-1, base, text_kind::bytes, {}); }
  void sub_directory(std::string_view name, int32_t dir_entry_at, int32_t base) {
    start_table(dir_entry_at, base, text_kind::pairs, name);
  }
  void string(stream_cursor& loc, const string_entry& entry) {
    if (++walked_ > max_entries_walked) throw std::bad_alloc();
    size_t size = 0;
    try {
      size = text_size(loc, entry.kind, UINT32_MAX);
    } catch (const std::length_error&) {  // more characters than entry_place::size holds
      throw std::bad_alloc();
    }
    if (size > scratch_.size()) scratch_.resize(size);
    read_text(loc, entry.kind, &scratch_[0], size);
    if (!repeated_) {
      map_.entries.push_back({entry.at, entry.id, entry.text_at, static_cast<uint32_t>(size)});
      map_.fingerprints.push_back(text_fingerprint(scratch_.data(), size));
    }
    ++map_.tables.back().count;
  }

 private:
  void start_table(int32_t dir_entry_at, int32_t base, text_kind kind, std::string_view name) {
    const auto index = static_cast<uint32_t>(map_.tables.size());
    const uint64_t key = uint64_t{static_cast<uint32_t>(base)} << 1 | (kind == text_kind::pairs ? 1 : 0);
    const uint32_t same_as = first_of_.emplace(key, index).first->second;
    repeated_ = same_as != index;
    table_place t;
    t.dir_entry_at = dir_entry_at;
    t.base = base;
    t.kind = kind;
    t.name.assign(name.data(), name.size());
    t.first = repeated_ ? map_.tables[same_as].first : static_cast<uint32_t>(map_.entries.size());
    t.same_as = same_as;
    map_.tables.push_back(std::move(t));
  }

  file_map& map_;
  std::unordered_map<uint64_t, uint32_t> first_of_;  // (base, kind) -> the first such table
  bool repeated_ = false;                            // the current table is such a repeat
  uint64_t walked_ = 0;
  std::string scratch_;
};

}  // namespace

bool map_file(loc_stream& loc, int64_t file_size, file_map& map) {
  map.file_size = file_size;
  map.tables.clear();
  map.entries.clear();
  map.fingerprints.clear();
  map_builder to(map);
  return walk(loc, to);
}

int64_t place_size(const file_map& map, text_kind kind, const entry_place& entry) {
  const int64_t left = map.file_size - entry.text_at;
  if (kind == text_kind::bytes) return int64_t{entry.size} < left ? int64_t{entry.size} + 1 : left;
  const int64_t pairs = 2 * (int64_t{entry.size} + 1);
  return pairs < left ? pairs : left;
}

}  // namespace loc
