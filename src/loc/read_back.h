// The new file read back before it is written: held in memory as the original's bytes and
// what is added after them, it is read by the extractor's own stream and walk, which must
// map it to the original's tables and entries, with every text as the changes say.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "loc/file_map.h"
#include "loc/placement.h"
#include "platform/byte_io.h"

namespace loc {

// The bytes of a file held in memory, read by the stream as a file is: the original's bytes,
// and what a new file adds after them, its texts read out of the changes' bytes. All three
// must outlive it.
class memory_file : public platform::byte_source {
 public:
  explicit memory_file(std::string_view bytes) : bytes_(bytes) {}
  explicit memory_file(const std::vector<char>& bytes) : bytes_(bytes.data(), bytes.size()) {}
  memory_file(const std::vector<char>& bytes, const file_tail& tail, std::string_view changed)
      : bytes_(bytes.data(), bytes.size()), tail_(&tail), changed_(changed) {}
  long long read_at(uint64_t offset, char* buf, size_t n) override;

 private:
  std::string_view bytes_;
  const file_tail* tail_ = nullptr;
  std::string_view changed_;
  std::size_t next_text_ = 0;  // where the tail's next read starts looking
};

// Whether the new file, `file` followed by `tail`, reads by the extractor's stream and walk
// (the map's own) as it must: the same tables with the same entries and ids as `map`, each
// unchanged text as the original (at the same place, of the same size and fingerprint), each
// changed one as its change's bytes: the walk reads as many characters, and the bytes there
// are the change's, both bytes of every pair, followed by what ends the text. `change_of` gives, for each
// entry of `map`, the index of its change in `changes`, or a negative number for none.
// A text is compared piece by piece, so that a long one costs no copy. Throws std::bad_alloc
// when memory runs out.
[[nodiscard]] bool reads_back(const std::vector<char>& file, const file_tail& tail, const file_map& map,
                              const text_changes& changes, const std::vector<int32_t>& change_of);

}  // namespace loc
