// The input stream over a LOC file. It reads integers, fixed fields, delimited texts,
// two-byte texts and single bytes, seeks and answers position queries by fixed rules with
// sticky flags:
//
// - The end flag is set only by a read that meets the end of the input; a read that takes
//   exactly the last bytes sets nothing. The failed flag is set by a read that is blocked,
//   that meets the end or that the system reports as failed, and by a seek below zero.
// - Nothing clears either flag. A read is blocked while either flag is set; a seek and the
//   position query are blocked only by the failed flag, so a seek never clears the end
//   state (a standard stream's would).
// - A failed stream answers the position query with -1; the table walk checks the stream
//   that way at its checkpoints instead of checking every read.
//
// Reads go through a few cached blocks of the file, so the walk's jumps between an entry
// list and the texts it points at cost no system call once a block is loaded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/byte_io.h"

namespace loc {

class loc_stream {
 public:
  explicit loc_stream(platform::byte_source& source);
  loc_stream(const loc_stream&) = delete;
  loc_stream& operator=(const loc_stream&) = delete;

  // A 32-bit little-endian integer. Fewer than 4 bytes left: they are consumed, both flags
  // are set and `value` is not to be used. Blocked: `value` keeps its value.
  void read_int(int32_t& value) {
    const uint64_t in_block = pos_ - block_start_;
    if (!failed_ && !at_end_ && in_block < block_len_ && block_len_ - in_block >= 4) {
      const auto* b = reinterpret_cast<const unsigned char*>(block_data_ + in_block);
      const uint32_t u = uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
      value = static_cast<int32_t>(u);
      pos_ += 4;
      return;
    }
    read_int_slow(value);
  }
  // A fixed 4-byte field, stored as it is; otherwise as read_int.
  void read_field(char (&field)[4]);
  // n bytes into buf, as read_int does for 4.
  void read_bytes(char* buf, size_t n);
  // The bytes up to `delim`, which is consumed but not stored. Blocked: `text` keeps its
  // content and the failed flag is set. Input ending before the delimiter: `text` holds
  // the bytes taken and the end flag is set; the failed flag too if no byte was taken.
  // A text longer than `max_size` bytes throws std::length_error, as a string that cannot
  // grow does, before more than that is stored.
  void read_text(std::string& text, char delim, size_t max_size = SIZE_MAX);
  // A sub-directory text: pairs of bytes, of which the first is kept and the second skipped
  // without being read, up to the first pair whose first byte is zero; the position ends
  // after that pair. The same flags and text as reading the first bytes one at a time
  // (read_byte) and skipping the second (skip): a first byte that cannot be read ends the
  // text with the bytes taken so far. The text stays valid until the next call. A text
  // longer than `max_size` bytes throws std::length_error before more than that is stored.
  std::string_view read_wide_text(size_t max_size = SIZE_MAX);
  // One byte. Blocked or at the end of the input: `c` keeps its value.
  void read_byte(char& c) {
    if (!failed_ && !at_end_ && pos_ - block_start_ < block_len_) {
      c = block_data_[pos_ - block_start_];
      ++pos_;
      return;
    }
    read_byte_slow(c);
  }

  // To an absolute position; a target below zero fails and leaves the position. A target
  // beyond the end is accepted: a read there meets the end.
  void seek(int64_t target) {
    if (failed_) return;
    if (target < 0) {
      failed_ = true;
      return;
    }
    pos_ = static_cast<uint64_t>(target);
  }
  // Forward by n bytes from the current position; never fails.
  void skip(uint32_t n) {
    if (!failed_) pos_ += n;
  }
  // The current position, or -1 once the stream has failed.
  int64_t tell() const { return failed_ ? -1 : static_cast<int64_t>(pos_); }

  bool failed() const { return failed_; }
  bool at_end() const { return at_end_; }

 private:
  static constexpr size_t block_size = 64 * 1024;
  static constexpr int block_count = 4;

  struct block {
    uint64_t start = UINT64_MAX;  // UINT64_MAX: empty
    size_t len = 0;               // fewer than block_size: the input ends at start + len
    uint64_t last_use = 0;
    std::unique_ptr<char[]> data;
  };

  // Makes the block holding pos_ current. Returns how many bytes are available at pos_
  // (0 at the end of the input), or -1 on a failed read.
  long long fetch();
  // Copies up to n bytes at pos_ into buf and advances; returns the count taken.
  // Sets the failed flag on a system failure; the end flag is the caller's.
  size_t take(char* buf, size_t n);
  // Makes room for n more bytes of the wide text after its first `taken`, growing the
  // buffer past `cap` bytes only as far as those n bytes need.
  char* wide_room(size_t taken, size_t n, size_t cap = SIZE_MAX);
  void read_int_slow(int32_t& value);
  void read_byte_slow(char& c);

  platform::byte_source& source_;
  uint64_t pos_ = 0;
  bool at_end_ = false;
  bool failed_ = false;

  block blocks_[block_count];
  uint64_t use_clock_ = 0;
  // The current block, copied out for the inline fast path.
  uint64_t block_start_ = 0;
  uint64_t block_len_ = 0;
  const char* block_data_ = nullptr;

  std::unique_ptr<char[]> wide_;  // the last wide text
  size_t wide_size_ = 0;
};

}  // namespace loc
