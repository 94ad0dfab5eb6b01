// The read-back: the new file mapped again by the map's own walk over memory, and compared
// with the original's map entry by entry.
#include "loc/read_back.h"

#include <algorithm>
#include <cstring>

#include "loc/loc_stream.h"
#include "loc/walk.h"

namespace loc {

long long memory_file::read_at(uint64_t offset, char* buf, size_t n) {
  size_t k = 0;
  if (offset < bytes_.size()) {
    k = static_cast<size_t>(std::min<uint64_t>(n, bytes_.size() - offset));
    std::memcpy(buf, bytes_.data() + offset, k);
  }
  const uint64_t in_tail = offset + k - bytes_.size();
  if (tail_ && k < n && offset + k >= bytes_.size() && in_tail < tail_->size) {
    const size_t more = static_cast<size_t>(std::min<uint64_t>(n - k, tail_->size - in_tail));
    tail_->copy(changed_, in_tail, buf + k, more, next_text_);
    k += more;
  }
  return static_cast<long long>(k);
}

namespace {

// Whether the `size` bytes at `offset` of `source` are `bytes` followed by zeros, read a
// piece at a time into `piece`.
bool holds(memory_file& source, uint64_t offset, std::string_view bytes, size_t size, std::string& piece) {
  constexpr size_t piece_size = size_t{64} << 10;
  for (size_t done = 0; done < size;) {
    const size_t n = std::min(piece_size, size - done);
    piece.resize(n);
    if (source.read_at(offset + done, &piece[0], n) != static_cast<long long>(n)) return false;
    const size_t same = done < bytes.size() ? std::min(n, bytes.size() - done) : 0;
    if (piece.compare(0, same, bytes.data() + done, same) != 0 ||
        piece.find_first_not_of('\0', same) != std::string::npos)
      return false;
    done += n;
  }
  return true;
}

}  // namespace

bool reads_back(const std::vector<char>& file, const file_tail& tail, const file_map& map,
                const text_changes& changes, const std::vector<int32_t>& change_of) {
  if (change_of.size() != map.entries.size()) return false;
  memory_file source(file, tail, changes.bytes);
  loc_stream loc(source);
  file_map back;
  back.tables.reserve(map.tables.size());
  back.entries.reserve(map.entries.size());
  back.fingerprints.reserve(map.fingerprints.size());
  if (!read_magic(loc) || !map_file(loc, static_cast<int64_t>(file.size() + tail.size), back)) return false;
  if (back.tables.size() != map.tables.size() || back.entries.size() != map.entries.size()) return false;
  std::string piece;
  for (size_t t = 0; t < map.tables.size(); ++t) {
    const table_place& table = map.tables[t];
    const table_place& again = back.tables[t];
    if (again.dir_entry_at != table.dir_entry_at || again.base != table.base || again.kind != table.kind ||
        again.name != table.name || again.first != table.first || again.count != table.count ||
        again.same_as != table.same_as)
      return false;
    if (table.same_as != t) continue;  // the entries of a table read before
    for (uint32_t e = table.first; e < table.first + table.count; ++e) {
      const entry_place& entry = map.entries[e];
      const entry_place& read = back.entries[e];
      if (read.at != entry.at || read.id != entry.id) return false;
      const int32_t change = change_of[e];
      if (change < 0) {  // the same text at the same place
        if (read.text_at != entry.text_at || read.size != entry.size ||
            back.fingerprints[e] != map.fingerprints[e])
          return false;
        continue;
      }
      if (static_cast<size_t>(change) >= changes.list.size()) return false;
      // What the walk read of it (the low byte of each pair of a two-byte text), and its
      // bytes themselves, both bytes of every pair and what ends it; written in its old
      // place, zeros up to the end of that place.
      const std::string_view bytes = changes.bytes_of(changes.list[static_cast<size_t>(change)]);
      const auto step = static_cast<size_t>(char_size(table.kind));
      const int64_t place = read.text_at == entry.text_at ? place_size(map, table.kind, entry) : 0;
      if (read.size != bytes.size() / step ||
          !holds(source, static_cast<uint32_t>(read.text_at), bytes,
                 std::max(bytes.size() + step, static_cast<size_t>(place)), piece))
        return false;
    }
  }
  return true;
}

}  // namespace loc
