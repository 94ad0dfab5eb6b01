// Text placement: every byte range that the walk reads is indexed once, sorted by where it
// starts, so that whether a write would alter a byte of another reader is answered in
// O(log n); every change is decided, and the added tail laid out, before a byte is written.
#include "loc/placement.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <string_view>

namespace loc {
namespace {

constexpr uint32_t nobody = UINT32_MAX;  // the owner of a range that no write may touch

// A range of bytes that the walk reads, and whose it is: a text place is its entry's; an
// entry list is its table's, so that an entry's own `stroffset` may be written; a count, a
// directory entry or the header is nobody's.
struct text_range {
  int64_t end;
  int32_t begin;
  uint32_t owner;  // the entry
};

struct field_range {
  int64_t end;
  int32_t begin;
  uint32_t owner;  // the table of an entry list, or nobody
  placement_conflict::what what;
  uint32_t other;  // the table, for a count or a directory entry
};

// Ranges sorted by their start, with, for each prefix of them, the one that reaches furthest
// and the one that reaches furthest among those of another owner: the ranges that start
// before a span ends and reach into it are then found among two.
template <class Range>
class range_index {
 public:
  explicit range_index(std::vector<Range> ranges) : ranges_(std::move(ranges)) {
    const auto by_begin = [](const Range& a, const Range& b) { return a.begin < b.begin; };
    if (!std::is_sorted(ranges_.begin(), ranges_.end(), by_begin))
      std::sort(ranges_.begin(), ranges_.end(), by_begin);
    furthest_.resize(ranges_.size());
    uint32_t best = nobody;
    uint32_t second = nobody;
    for (uint32_t i = 0; i < ranges_.size(); ++i) {
      const Range& r = ranges_[i];
      if (best == nobody || r.end > ranges_[best].end) {
        if (best != nobody && ranges_[best].owner != r.owner) second = best;
        best = i;
      } else if (r.owner != ranges_[best].owner && (second == nobody || r.end > ranges_[second].end)) {
        second = i;
      }
      furthest_[i] = {best, second};
    }
  }

  // A range that shares a byte with [begin, end) and is not of `excluded` (nobody: any).
  const Range* overlap(int64_t begin, int64_t end, uint32_t excluded) const {
    const auto after = std::lower_bound(ranges_.begin(), ranges_.end(), end,
                                        [](const Range& r, int64_t at) { return r.begin < at; });
    if (after == ranges_.begin() || begin >= end) return nullptr;
    const pair& p = furthest_[static_cast<size_t>(after - ranges_.begin()) - 1];
    uint32_t i = p.best;
    if (excluded != nobody && ranges_[i].owner == excluded) i = p.second;
    return i != nobody && ranges_[i].end > begin ? &ranges_[i] : nullptr;
  }

 private:
  struct pair {
    uint32_t best;
    uint32_t second;
  };
  std::vector<Range> ranges_;
  std::vector<pair> furthest_;
};

void write_i32(char* p, int32_t v) {
  const auto u = static_cast<uint32_t>(v);
  for (int i = 0; i < 4; ++i) p[i] = static_cast<char>(u >> (8 * i) & 0xFF);
}

// Every range the walk reads but the texts.
std::vector<field_range> field_ranges(const file_map& map) {
  using what = placement_conflict::what;
  std::vector<field_range> r;
  r.push_back({magic_size, 0, nobody, what::file_header, 0});
  r.push_back({directory_offset, subdirs_offset, nobody, what::file_header, 0});
  for (uint32_t t = 0; t < map.tables.size(); ++t) {
    const table_place& table = map.tables[t];
    if (table.dir_entry_at >= 0) {
      const int64_t d = table.dir_entry_at;
      r.push_back({d + dir_name_size, table.dir_entry_at, nobody, what::directory_entry, t});
      const int64_t offset_at = d + dir_name_size + dir_gap_after_name;
      r.push_back({offset_at + 4, static_cast<int32_t>(offset_at), nobody, what::directory_entry, t});
    }
    if (table.same_as != t) continue;  // the same count and entries as that table's
    r.push_back({int64_t{table.base} + 4, table.base, nobody, what::table_count, t});
    if (table.count > 0) {
      const int32_t first_at = map.entries[table.first].at;
      const int64_t end = int64_t{map.entries[table.first + table.count - 1].at} + string_entry_size;
      r.push_back({end, first_at, t, what::entry_fields, t});
    }
  }
  return r;
}

// Whether no byte that the walk reads is read for two things: every field apart from the
// others, and the texts, in entry order, each after the one before it and apart from every
// field, as a file written table by table lays them out. Then no change written in its own
// place or into its own `stroffset` can alter a byte of another reader, and no index is
// needed to tell.
bool readers_apart(const file_map& map, const entry_tables& tables, std::vector<field_range> fields) {
  std::sort(fields.begin(), fields.end(),
            [](const field_range& a, const field_range& b) { return a.begin < b.begin; });
  for (size_t i = 1; i < fields.size(); ++i)
    if (fields[i].begin < fields[i - 1].end) return false;
  size_t f = 0;
  int64_t text_end = 0;
  for (uint32_t t : tables.own()) {
    const table_place& table = map.tables[t];
    for (uint32_t e = table.first; e < table.first + table.count; ++e) {
      const entry_place& entry = map.entries[e];
      const int64_t size = place_size(map, table.kind, entry);
      if (size <= 0) continue;
      const int64_t begin = entry.text_at;
      if (begin < text_end) return false;
      text_end = begin + size;
      while (f < fields.size() && fields[f].end <= begin) ++f;
      if (f < fields.size() && fields[f].begin < text_end) return false;
    }
  }
  return true;
}

// The entry whose fields hold the byte at `at`, in the list of `table`.
uint32_t entry_at(const file_map& map, const table_place& table, int64_t at) {
  const int64_t first_at = map.entries[table.first].at;
  const int64_t k = at > first_at ? (at - first_at) / string_entry_size : 0;
  return table.first + static_cast<uint32_t>(std::min<int64_t>(k, table.count - 1));
}

struct decision {
  uint32_t entry;
  uint32_t change;
  uint32_t table;   // the entry's
  uint32_t new_at;  // a moved text's position in the new file, or written_in_place
};
constexpr uint32_t written_in_place = UINT32_MAX;

// The moved texts added so far, each once, found by their kind and bytes: an open table of
// decisions, so that hundreds of thousands of texts cost no allocation each.
class added_texts {
 public:
  added_texts(const std::vector<decision>& decisions, const text_changes& changes, const file_map& map,
              size_t most)
      : decisions_(decisions), changes_(changes), map_(map) {
    size_t n = 16;
    while (n < 2 * most) n *= 2;
    slots_.assign(n, nobody);
  }

  // The decision that added the same bytes of the same kind as decision `d`, or `d` itself
  // when there is none yet, which is then added.
  uint32_t find_or_add(uint32_t d) {
    const std::string_view bytes = changes_.bytes_of(changes_.list[decisions_[d].change]);
    const text_kind kind = map_.tables[decisions_[d].table].kind;
    size_t i = (std::hash<std::string_view>()(bytes) * 2 + (kind == text_kind::pairs)) & (slots_.size() - 1);
    for (;; i = (i + 1) & (slots_.size() - 1)) {
      const uint32_t other = slots_[i];
      if (other == nobody) {
        slots_[i] = d;
        return d;
      }
      if (map_.tables[decisions_[other].table].kind == kind &&
          changes_.bytes_of(changes_.list[decisions_[other].change]) == bytes)
        return other;
    }
  }

 private:
  const std::vector<decision>& decisions_;
  const text_changes& changes_;
  const file_map& map_;
  std::vector<uint32_t> slots_;
};

}  // namespace

void text_changes::add_last(uint32_t entry, std::size_t from) {
  if (bytes.size() > UINT32_MAX) throw std::bad_alloc();
  const std::size_t size = bytes.size() - from;
  if (size >= shared_from) {
    const uint64_t print = text_fingerprint(bytes.data() + from, size);
    const std::string_view text = std::string_view(bytes).substr(from);
    const auto [first, last] = long_texts_.equal_range(print);
    for (auto it = first; it != last; ++it) {
      const text_change& held = list[it->second];
      if (bytes_of(held) != text) continue;
      bytes.resize(from);
      list.push_back({entry, held.size, held.at});
      return;
    }
    long_texts_.emplace(print, static_cast<uint32_t>(list.size()));
  }
  list.push_back({entry, static_cast<uint32_t>(size), static_cast<uint32_t>(from)});
}

void file_tail::copy(std::string_view bytes, uint64_t offset, char* out, std::size_t n,
                     std::size_t& next) const {
  // The first text that ends after `offset`: the one at `next` when the one before it ends
  // at or before `offset`, else found by a search.
  const auto ends_after = [offset](const text& x) { return uint64_t{x.at} + x.size > offset; };
  auto t = texts.begin() + static_cast<std::ptrdiff_t>(std::min(next, texts.size()));
  if ((t != texts.begin() && ends_after(*(t - 1))) || (t != texts.end() && !ends_after(*t))) {
    t = std::upper_bound(texts.begin(), texts.end(), offset,
                         [](uint64_t at, const text& x) { return at < x.at; });
    if (t != texts.begin() && ends_after(*(t - 1))) --t;
  }
  while (n > 0) {
    // Zeros up to the next text, then as much of it as is asked.
    const uint64_t text_at = t == texts.end() ? offset + n : std::max<uint64_t>(offset, t->at);
    const size_t zeros = static_cast<size_t>(std::min<uint64_t>(n, text_at - offset));
    std::memset(out, 0, zeros);
    out += zeros;
    offset += zeros;
    n -= zeros;
    if (n == 0) break;
    const uint64_t in = offset - t->at;
    const size_t k = static_cast<size_t>(std::min<uint64_t>(n, t->size - in));
    std::memcpy(out, bytes.data() + t->from + in, k);
    out += k;
    offset += k;
    n -= k;
    ++t;
  }
  next = static_cast<std::size_t>(t - texts.begin());
}

namespace {

// The changes in entry order, each entry once (as first given), so that the tail comes out
// the same whatever order they are given in; an entry beyond the map is left out.
std::vector<decision> in_entry_order(const file_map& map, const text_changes& changes) {
  std::vector<decision> decisions;
  decisions.reserve(changes.list.size());
  for (uint32_t c = 0; c < changes.list.size(); ++c)
    if (changes.list[c].entry < map.entries.size()) decisions.push_back({changes.list[c].entry, c, 0, 0});
  const auto by_entry = [](const decision& a, const decision& b) { return a.entry < b.entry; };
  if (!std::is_sorted(decisions.begin(), decisions.end(), by_entry))
    std::stable_sort(decisions.begin(), decisions.end(), by_entry);
  decisions.erase(std::unique(decisions.begin(), decisions.end(),
                              [](const decision& a, const decision& b) { return a.entry == b.entry; }),
                  decisions.end());
  return decisions;
}

// Decides for each change whether its text goes into its old place, when the readers lie
// apart: whenever it fits there, with no `stroffset` in another reader's bytes. Returns the
// moves.
size_t decide_apart(const file_map& map, const text_changes& changes, const entry_tables& tables,
                    std::vector<decision>& decisions) {
  size_t moves = 0;
  for (decision& d : decisions) {
    d.table = tables.of(map, d.entry);
    const text_kind kind = map.tables[d.table].kind;
    if (int64_t{changes.list[d.change].size} + char_size(kind) <=
        place_size(map, kind, map.entries[d.entry])) {
      d.new_at = written_in_place;
    } else {
      ++moves;
    }
  }
  return moves;
}

// The same by the indices of every range the walk reads, with each change that cannot be
// made in `conflicts`. Returns the moves.
size_t decide_by_index(const file_map& map, const text_changes& changes, const entry_tables& tables,
                       std::vector<field_range> fields, std::vector<decision>& decisions,
                       std::vector<placement_conflict>& conflicts) {
  using what = placement_conflict::what;
  std::vector<text_range> texts;
  texts.reserve(map.entries.size());
  for (uint32_t t : tables.own()) {
    const table_place& table = map.tables[t];
    for (uint32_t e = table.first; e < table.first + table.count; ++e) {
      const entry_place& entry = map.entries[e];
      const int64_t size = place_size(map, table.kind, entry);
      if (size > 0) texts.push_back({entry.text_at + size, entry.text_at, e});
    }
  }
  const range_index<text_range> text_index(std::move(texts));
  const range_index<field_range> field_index(std::move(fields));

  size_t moves = 0;
  for (decision& d : decisions) {
    const entry_place& entry = map.entries[d.entry];
    d.table = tables.of(map, d.entry);
    const table_place& table = map.tables[d.table];
    const int64_t place = place_size(map, table.kind, entry);
    const int64_t begin = entry.text_at;
    if (int64_t{changes.list[d.change].size} + char_size(table.kind) <= place &&
        !field_index.overlap(begin, begin + place, nobody) &&
        !text_index.overlap(begin, begin + place, d.entry)) {
      d.new_at = written_in_place;
      continue;
    }
    ++moves;
    // The write of `stroffset`: the entry's own fields and old text are no other reader's.
    const int64_t field = int64_t{entry.at} + 4;
    if (const field_range* r = field_index.overlap(field, field + 4, d.table)) {
      const int64_t at = std::max(field, int64_t{r->begin});
      const uint32_t other =
          r->what == what::entry_fields ? entry_at(map, map.tables[r->other], at) : r->other;
      conflicts.push_back({d.entry, r->what, other});
    } else if (const text_range* t = text_index.overlap(field, field + 4, d.entry)) {
      conflicts.push_back({d.entry, what::entry_text, t->owner});
    }
  }
  return moves;
}

// Lays out the tail: first a zero, if an unchanged codes text runs to the end of the file,
// so that it still ends where it did (a changed one ends in its zero, or is no longer read
// there); then each moved text once (identical texts of one kind once), a two-byte text at
// an even position, with what ends it. Returns the new file's size, or -1 with the
// conflict once it would pass what a 32-bit position reaches.
int64_t lay_out_tail(const file_map& map, const text_changes& changes, size_t moves,
                     std::vector<decision>& decisions, std::vector<placement_conflict>& conflicts) {
  int64_t size = map.file_size;
  if (moves > 0 && !map.tables.empty()) {
    const table_place& codes = map.tables[0];
    for (uint32_t e = codes.first; e < codes.first + codes.count && size == map.file_size; ++e) {
      const entry_place& entry = map.entries[e];
      if (entry.size == 0 || int64_t{entry.text_at} + entry.size != map.file_size) continue;
      const auto it = std::lower_bound(decisions.begin(), decisions.end(), e,
                                       [](const decision& d, uint32_t x) { return d.entry < x; });
      if (it == decisions.end() || it->entry != e) size += 1;
    }
  }
  added_texts added(decisions, changes, map, moves);
  for (uint32_t i = 0; i < decisions.size(); ++i) {
    decision& d = decisions[i];
    if (d.new_at == written_in_place) continue;
    const uint32_t same = added.find_or_add(i);
    if (same != i) {
      d.new_at = decisions[same].new_at;
      continue;
    }
    const text_kind kind = map.tables[d.table].kind;
    if (kind == text_kind::pairs && size % 2 != 0) ++size;
    d.new_at = static_cast<uint32_t>(size);
    size += int64_t{changes.list[d.change].size} + char_size(kind);
    if (size > INT32_MAX) {
      conflicts.push_back({d.entry, placement_conflict::what::file_too_large, 0});
      return -1;
    }
  }
  return size;
}

// Every decision taken: each text written into its place, with zeros to the end of it, or
// named by the tail with its entry's `stroffset` pointed at it.
void write_changes(const file_map& map, const text_changes& changes, const std::vector<decision>& decisions,
                   std::vector<char>& file, file_tail& tail, placement_figures& figures) {
  for (const decision& d : decisions) {
    const entry_place& entry = map.entries[d.entry];
    const std::string_view bytes = changes.bytes_of(changes.list[d.change]);
    if (d.new_at == written_in_place) {
      const table_place& table = map.tables[d.table];
      char* place = file.data() + entry.text_at;
      std::memcpy(place, bytes.data(), bytes.size());
      std::memset(place + bytes.size(), 0,
                  static_cast<size_t>(place_size(map, table.kind, entry)) - bytes.size());
      ++figures.in_place;
      continue;
    }
    const auto at = static_cast<uint32_t>(d.new_at - static_cast<uint32_t>(map.file_size));
    if (tail.texts.empty() || at > tail.texts.back().at)  // not a text added before
      tail.texts.push_back({at, changes.list[d.change].at, static_cast<uint32_t>(bytes.size())});
    const int32_t base = map.tables[d.table].base;
    write_i32(file.data() + entry.at + 4, static_cast<int32_t>(d.new_at - static_cast<uint32_t>(base)));
    ++figures.moved;
  }
}

}  // namespace

bool place_texts(const file_map& map, const text_changes& changes, std::vector<char>& file, file_tail& tail,
                 placement_figures& figures, std::vector<placement_conflict>& conflicts) {
  figures = placement_figures{};
  conflicts.clear();
  tail = file_tail{};
  if (changes.empty()) return true;

  std::vector<decision> decisions = in_entry_order(map, changes);
  const entry_tables tables(map);
  std::vector<field_range> fields = field_ranges(map);
  const size_t moves = readers_apart(map, tables, fields)
                           ? decide_apart(map, changes, tables, decisions)
                           : decide_by_index(map, changes, tables, std::move(fields), decisions, conflicts);
  const int64_t size = lay_out_tail(map, changes, moves, decisions, conflicts);
  if (!conflicts.empty()) return false;

  tail.size = static_cast<uint64_t>(size - map.file_size);
  tail.texts.reserve(moves);
  write_changes(map, changes, decisions, file, tail, figures);
  figures.changed = decisions.size();
  figures.bytes_added = static_cast<size_t>(size - map.file_size);
  return true;
}

bool in_place_changes_nothing(const file_map& map, const text_changes& changes,
                              const std::vector<char>& file) {
  const entry_tables tables(map);
  for (const text_change& c : changes.list) {
    if (c.entry >= map.entries.size()) continue;
    const entry_place& entry = map.entries[c.entry];
    const text_kind kind = map.tables[tables.of(map, c.entry)].kind;
    const int64_t place = place_size(map, kind, entry);
    const std::string_view bytes = changes.bytes_of(c);
    if (int64_t{c.size} + char_size(kind) > place) return false;  // not in place
    const char* at = file.data() + entry.text_at;
    if (std::memcmp(at, bytes.data(), bytes.size()) != 0) return false;
    for (const char* p = at + bytes.size(); p != at + place; ++p)
      if (*p != 0) return false;
  }
  return true;
}

}  // namespace loc
