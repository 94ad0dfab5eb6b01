// The input stream over a LOC file. It reads integers, fixed fields, delimited texts,
// two-byte texts and single bytes, seeks and answers position queries by fixed rules with
// sticky flags:
//
// - The end flag is set only by a read that meets the end of the input; a read that takes
//   exactly the last bytes sets nothing. The failed flag is set by a read that is blocked,
//   that meets the end or that the system reports as failed, and by a seek below zero.
// - A read that the system reports as failed fails the stream wherever it happens: in any
//   read, through either cursor, also while a text is measured. The stream remembers it
//   apart (read_failed), so that a file that could not be read is told from one that is
//   cut short or inconsistent.
// - Nothing clears either flag. A read is blocked while either flag is set; a seek and the
//   position query are blocked only by the failed flag, so a seek never clears the end
//   state (a standard stream's would).
// - A failed stream answers the position query with -1; the table walk checks the stream
//   that way at its checkpoints instead of checking every read.
// - A text is read in two steps: measured, which leaves the position and sets no flag but
//   for a failed read, then stored into a buffer of the measured size, which sets the flags
//   as reading the text in one go would. A text that reads shorter the second time (the file
//   changed under the run) fails the stream.
//
// Reads go through a few cached blocks of the file. The stream is read through cursors:
// the stream itself is one, and a second one may be opened over it. Each keeps its own
// position and the block it reads from; they share the flags and the cached blocks, so
// reading through both by turns follows the rules above as reading through one cursor and
// seeking between the two places would. The walk reads an entry list through one and the
// texts it points at through the other: neither loses its block when the other moves, and
// the jumps between them cost no system call and no search of the cache.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "platform/byte_io.h"

// The size of the stream's blocks, a power of two; set by the build.
#ifndef VESK_LOC_BLOCK_SIZE
#error "VESK_LOC_BLOCK_SIZE is set by the build (CMake's cache variable of that name)"
#endif

namespace loc {

class loc_stream;
class stream_cursor;

// What the cursors of one stream share: the input, the flags, the cached blocks and the
// last text measured.
struct stream_shared {
  static constexpr size_t block_size = VESK_LOC_BLOCK_SIZE;
  static_assert(block_size >= 16 && (block_size & (block_size - 1)) == 0,
                "the stream's block size is a power of two, at least 16");
  static constexpr int block_count = 4;

  struct block {
    uint64_t start = UINT64_MAX;  // UINT64_MAX: empty
    size_t len = 0;               // fewer than block_size: the input ends at start + len
    uint64_t last_use = 0;
    std::unique_ptr<char[]> data;
  };

  // The last text measured, and where it lies whole in one block with what ends it (null if
  // it does not). Reading a block into the cache forgets where; until then the block still
  // holds the bytes measured, so the text is stored from there without a second search.
  struct measure {
    uint64_t at = UINT64_MAX;
    size_t size = 0;
    int kind = -1;  // the delimiter as an unsigned char, or wide_kind
    const char* bytes = nullptr;
  };
  static constexpr int wide_kind = 256;

  explicit stream_shared(platform::byte_source& input);

  platform::byte_source& in;
  bool end_flag = false;
  bool failed_flag = false;
  bool read_error = false;  // a read of `in` failed; the failed flag is set too
  block blocks[block_count];
  uint64_t use_clock = 0;
  measure measured;
  // The stream's own cursor and the second one, if open: a block either reads from is
  // never the one replaced when another is loaded.
  stream_cursor* cursors[2] = {nullptr, nullptr};
};

// A place in a LOC stream, reading by the stream's rules.
class stream_cursor {
 public:
  // A second cursor over `stream`, at position 0. One at a time: opening another while one
  // is open throws std::logic_error.
  explicit stream_cursor(loc_stream& stream);
  ~stream_cursor();
  stream_cursor(const stream_cursor&) = delete;
  stream_cursor& operator=(const stream_cursor&) = delete;

  // A 32-bit little-endian integer. Fewer than 4 bytes left: they are consumed, both flags
  // are set and `value` is not to be used. Blocked: `value` keeps its value.
  void read_int(int32_t& value) {
    const uint64_t in_block = pos_ - block_start_;
    // Here and in every inline read: a position before the block wraps to a large
    // in_block, so one comparison with block_len_ tells whether the block holds it; the
    // flags come first, as a blocked read takes nothing, whatever the block holds.
    if (!blocked() && in_block < block_len_ && block_len_ - in_block >= 4) {
      value = little_endian(block_data_ + in_block);
      pos_ += 4;
      return;
    }
    char b[4];
    if (read_fixed(b, 4)) value = little_endian(b);
  }
  // A fixed 4-byte field, stored as it is; otherwise as read_int.
  void read_field(char (&field)[4]) { read_fixed(field, 4); }
  // n bytes into buf, as read_int does for 4.
  void read_bytes(char* buf, size_t n) { read_fixed(buf, n); }
  // A text up to `delim`, read in two steps so that it can be stored straight where it is
  // kept: text_size measures it, then read_text stores it.
  //
  // How many bytes lie from the position up to `delim` or the end of the input, whichever
  // comes first; 0 when reads are blocked. Leaves the position and sets no flag, but for a
  // read of the input that fails: that fails the stream, as every failed read does, and
  // gives 0. A text longer than `max_size` bytes throws std::length_error before much more
  // than that is read.
  size_t text_size(char delim, size_t max_size = SIZE_MAX) {
    const uint64_t in_block = pos_ - block_start_;
    if (!blocked() && in_block < block_len_) {
      const char* p = block_data_ + in_block;
      if (const void* hit = std::memchr(p, static_cast<unsigned char>(delim), block_len_ - in_block)) {
        const size_t size = static_cast<size_t>(static_cast<const char*>(hit) - p);
        if (size <= max_size) {
          core_.measured = {pos_, size, static_cast<unsigned char>(delim), p};
          return size;
        }
      }
    }
    return text_size_slow(delim, max_size);
  }
  // Stores the `size` bytes that text_size gave into `text` and consumes the delimiter.
  // Blocked: nothing is stored and the failed flag is set. Input ending after the bytes:
  // the end flag is set; the failed flag too if no byte at all was left. Should the text
  // read now be longer than `size` (the file changed since it was measured), the first
  // `size` bytes are stored and the byte after them is consumed as the delimiter; should it
  // be shorter, the bytes read are stored, zeros after them, and the failed flag is set.
  void read_text(char* text, size_t size, char delim) {
    if (!blocked() && as_measured(static_cast<unsigned char>(delim), size)) {
      std::memcpy(text, core_.measured.bytes, size);
      pos_ += size + 1;
      return;
    }
    read_text_slow(text, size, delim);
  }
  // A sub-directory text: pairs of bytes, of which the first is kept and the second skipped
  // without being read, up to the first pair whose first byte is zero; the position ends
  // after that pair. Read in two steps as a delimited text is.
  //
  // How many pairs lie from the position up to that pair or the end of the input, whichever
  // comes first; 0 when reads are blocked. Leaves the position and sets no flag, but for a
  // failed read, as text_size. A text longer than `max_size` bytes throws std::length_error
  // before much more than that is read.
  size_t wide_text_size(size_t max_size = SIZE_MAX) {
    const uint64_t in_block = pos_ - block_start_;
    if (!blocked() && in_block < block_len_) {
      const char* p = block_data_ + in_block;
      const size_t n = block_len_ - in_block;
      const size_t i = pairs_to_end(p, n);
      if (i < n && i / 2 <= max_size) {
        core_.measured = {pos_, i / 2, stream_shared::wide_kind, p};
        return i / 2;
      }
    }
    return wide_text_size_slow(max_size);
  }
  // Stores the first bytes of the `size` pairs that wide_text_size gave into `text`, with the
  // same flags and position as reading the first bytes one at a time (read_byte) and
  // skipping the second (skip): a first byte that cannot be read ends the text. Should the
  // text read now be longer than `size` (the file changed since it was measured), the pair
  // after the first `size` ends it; should it be shorter, the bytes read are stored, zeros
  // after them, and the failed flag is set.
  void read_wide_text(char* text, size_t size) {
    if (!blocked() && as_measured(stream_shared::wide_kind, size)) {
      first_bytes(core_.measured.bytes, size, text);
      pos_ += 2 * uint64_t{size} + 2;
      return;
    }
    read_wide_text_slow(text, size);
  }
  // One byte. Blocked or at the end of the input: `c` keeps its value.
  void read_byte(char& c) {
    if (!blocked() && pos_ - block_start_ < block_len_) {
      c = block_data_[pos_ - block_start_];
      ++pos_;
      return;
    }
    read_fixed(&c, 1);
  }

  // To an absolute position; a target below zero fails the stream. A target beyond the end
  // is accepted: a read there meets the end.
  void seek(int64_t target) {
    if (core_.failed_flag) return;
    core_.failed_flag = target < 0;
    pos_ = static_cast<uint64_t>(target);
  }
  // Forward by n bytes from the current position; never fails.
  void skip(uint32_t n) {
    if (!core_.failed_flag) pos_ += n;
  }
  // The current position, or -1 once the stream has failed.
  int64_t tell() const { return core_.failed_flag ? -1 : static_cast<int64_t>(pos_); }

  bool failed() const { return core_.failed_flag; }
  bool at_end() const { return core_.end_flag; }
  // Whether a read of the input failed in the system (an I/O error), not by meeting the
  // end; the stream has failed then too.
  bool read_failed() const { return core_.read_error; }

 private:
  friend class loc_stream;
  friend struct stream_shared;
  explicit stream_cursor(stream_shared& shared) : core_(shared) {}

  // Makes the block holding pos_ current. Returns how many bytes are available at pos_
  // (0 at the end of the input), or -1 on a failed read, which fails the stream.
  long long fetch();
  // Whether another cursor reads from `b`'s bytes.
  bool held_elsewhere(const stream_shared::block& b) const;
  // Copies up to n bytes at pos_ into buf and advances; returns the count taken. A failed
  // read has failed the stream (fetch); the end flag is the caller's.
  size_t take(char* buf, size_t n);
  // Whether a read is blocked: either flag is set.
  bool blocked() const { return core_.failed_flag || core_.end_flag; }
  // The start of every read that takes bytes: true, and the failed flag set, if it is blocked.
  bool blocked_read() {
    if (blocked()) core_.failed_flag = true;
    return core_.failed_flag;
  }
  // The four bytes at b as a little-endian integer.
  static int32_t little_endian(const char* b) {
    const auto* u = reinterpret_cast<const unsigned char*>(b);
    return static_cast<int32_t>(uint32_t{u[0]} | uint32_t{u[1]} << 8 | uint32_t{u[2]} << 16 |
                                uint32_t{u[3]} << 24);
  }
  // n bytes into buf; true if all were read. Fewer left: they are consumed and both flags
  // are set.
  bool read_fixed(char* buf, size_t n);
  // What one block holds of a text being measured.
  struct scanned {
    size_t chars;  // its characters
    size_t bytes;  // the bytes they take
    bool ended;    // whether the text ends in the block
  };
  // How many characters lie from the position up to the end of a text, as text_size and
  // wide_text_size define it; `scan` looks through the bytes of one block.
  template <class Scan>
  size_t measure_text(int kind, size_t max_size, Scan scan);
  size_t text_size_slow(char delim, size_t max_size);
  size_t wide_text_size_slow(size_t max_size);
  // How many bytes of the n at p the pairs before the first whose first byte is zero take:
  // n or more if there is none.
  static size_t pairs_to_end(const char* p, size_t n);
  void read_text_slow(char* text, size_t size, char delim);
  void read_wide_text_slow(char* text, size_t size);
  // The first bytes of the `size` pairs at p into out.
  // Requires: 2 * size bytes can be read at p.
  static void first_bytes(const char* p, size_t size, char* out);
  // Whether the last measure found a text of `kind` and `size` at the position, whole in
  // a block that still holds it. `bytes` is null once any block has been read again
  // (fetch), and it is taken only for the position it was measured at: a second text of
  // the same size elsewhere must not answer for the first.
  bool as_measured(int kind, size_t size) const {
    const stream_shared::measure& m = core_.measured;
    return m.bytes && m.at == pos_ && m.size == size && m.kind == kind;
  }

  stream_shared& core_;
  uint64_t pos_ = 0;
  // The block this cursor reads from, copied out for the inline fast path; empty
  // (block_len_ 0) at first and once its slot is read into again, so that a block_len_
  // above 0 always means the slot holds those bytes at block_start_.
  uint64_t block_start_ = 0;
  uint64_t block_len_ = 0;
  const char* block_data_ = nullptr;
};

// The stream over one input, read through its own cursor.
class loc_stream : private stream_shared, public stream_cursor {
 public:
  static constexpr size_t block_size = stream_shared::block_size;

  explicit loc_stream(platform::byte_source& source);
  loc_stream(const loc_stream&) = delete;
  loc_stream& operator=(const loc_stream&) = delete;

 private:
  friend class stream_cursor;
};

}  // namespace loc
