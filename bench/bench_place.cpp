// Times the packer's LOC side on one file: the map of its entries, and the placement of a
// change to every text (half of them one character longer, moved; half one shorter, in
// place), with the changes' bytes made beforehand.
//   bench_place FILE [ROUNDS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "loc/file_map.h"
#include "loc/loc_stream.h"
#include "loc/placement.h"
#include "loc/walk.h"

namespace {

// Serves a file held in memory to the LOC reader, so that the map's time holds no disk reads. Each
// round in main maps the entries through it, makes one change per entry with the clock's result
// already taken, then times placing those changes in a fresh copy of the bytes. The map comes
// first because the changes are keyed by its entry numbers.
class vector_source : public platform::byte_source {
 public:
  explicit vector_source(const std::vector<char>& bytes) : bytes_(bytes) {}
  long long read_at(uint64_t offset, char* buf, size_t n) override {
    // Also keeps the subtraction below from wrapping round: with 10 bytes, offset 8 and n 4, k is
    // 2.
    if (offset >= bytes_.size()) return 0;
    const size_t k = std::min(n, static_cast<size_t>(bytes_.size() - offset));
    std::copy_n(bytes_.data() + offset, k, buf);
    return static_cast<long long>(k);
  }

 private:
  // Held by reference, so the vector must outlive the source.
  const std::vector<char>& bytes_;
};

double ms_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_place FILE [ROUNDS]\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::vector<char> original((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
  for (int round = 0; round < rounds; ++round) {
    auto start = std::chrono::steady_clock::now();
    vector_source source(original);
    loc::loc_stream loc(source);
    loc::file_map map;
    if (!loc::read_magic(loc) || !loc::map_file(loc, static_cast<int64_t>(original.size()), map)) {
      std::fprintf(stderr, "bench_place: not a LOC file\n");
      return 1;
    }
    const double map_ms = ms_since(start);

    loc::text_changes changes;
    changes.list.reserve(map.entries.size());
    for (uint32_t ti = 0; ti < map.tables.size(); ++ti) {
      const loc::table_place& t = map.tables[ti];
      // Without this skip, shared entries would be given a change once per table.
      if (t.same_as != ti) continue;  // its entries are those of that table
      const size_t unit = t.kind == loc::text_kind::bytes ? 1 : 2;
      for (uint32_t e = t.first; e < t.first + t.count; ++e) {
        const loc::entry_place& entry = map.entries[e];
        // Sizes count characters, not bytes: a size of 5 becomes 6 for an odd entry number and 4
        // for an even one; an empty even entry stays at 0.
        const size_t n = e % 2 ? entry.size + 1 : (entry.size > 0 ? entry.size - 1 : 0);
        // Distinct texts: the entry's number over and over.
        const std::string number = std::to_string(e);
        std::string bytes(n * unit, '\0');
        // Only the first byte of each unit is set, the second staying zero: entry 12 in a two-byte
        // table begins '1', 0, '2', 0.
        for (size_t i = 0; i < n; ++i) bytes[i * unit] = number[i % number.size()];
        changes.add(e, bytes);
      }
    }
    // Copied before the clock restarts, and leaves the original unchanged for the next round.
    std::vector<char> file = original;
    loc::placement_figures figures;
    std::vector<loc::placement_conflict> conflicts;
    start = std::chrono::steady_clock::now();
    loc::file_tail tail;
    // A refusal is printed in the round's row and does not end the run.
    const bool placed = loc::place_texts(map, changes, file, tail, figures, conflicts);
    const double place_ms = ms_since(start);
    std::printf("map %.1f ms, place %.1f ms: %s, %zu changed, %zu in place, %zu moved, %zu bytes added\n",
                map_ms, place_ms, placed ? "placed" : "refused", figures.changed, figures.in_place,
                figures.moved, figures.bytes_added);
  }
  return 0;
}
