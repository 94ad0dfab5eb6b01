// The LOC input stream: block cache and the slow paths of its reads.
#include "loc/loc_stream.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace loc {

stream_shared::stream_shared(platform::byte_source& input) : in(input) {
  for (block& b : blocks) b.data.reset(new char[block_size]);
}

loc_stream::loc_stream(platform::byte_source& source)
    : stream_shared(source), stream_cursor(static_cast<stream_shared&>(*this)) {
  cursors[0] = this;
}

stream_cursor::stream_cursor(loc_stream& stream) : core_(stream) {
  if (core_.cursors[1]) throw std::logic_error("a second cursor is open already");
  core_.cursors[1] = this;
}

stream_cursor::~stream_cursor() {
  if (core_.cursors[1] == this) core_.cursors[1] = nullptr;
}

bool stream_cursor::held_elsewhere(const stream_shared::block& b) const {
  for (const stream_cursor* c : core_.cursors)
    if (c && c != this && c->block_len_ > 0 && c->block_data_ == b.data.get()) return true;
  return false;
}

long long stream_cursor::fetch() {
  if (pos_ - block_start_ < block_len_) return static_cast<long long>(block_len_ - (pos_ - block_start_));

  constexpr size_t block_size = stream_shared::block_size;
  const uint64_t start = pos_ - pos_ % block_size;
  stream_shared::block* slot = nullptr;
  for (stream_shared::block& b : core_.blocks) {
    if (b.start == start) {
      slot = &b;
      break;
    }
  }
  if (!slot) {
    // The least recently used block that no other cursor reads from; this cursor's own
    // block is replaced only when it is the oldest. Whatever reads from the slot's bytes
    // forgets them before they are overwritten: this cursor's inline reads, and a measured
    // text that lies in them. Until the read succeeds the slot is empty, so a failed read
    // leaves no cursor and no cache entry with bytes of two blocks.
    for (stream_shared::block& b : core_.blocks)
      if (!held_elsewhere(b) && (!slot || b.last_use < slot->last_use)) slot = &b;
    if (slot->data.get() == block_data_) block_len_ = 0;
    slot->start = UINT64_MAX;
    core_.measured.bytes = nullptr;
    size_t len = 0;
    while (len < block_size) {
      const long long got = core_.in.read_at(start + len, slot->data.get() + len, block_size - len);
      if (got < 0) {  // every read goes through here, so here a failed read fails the stream
        core_.failed_flag = core_.read_error = true;
        return -1;
      }
      if (got == 0) break;
      len += static_cast<size_t>(got);
    }
    slot->start = start;
    slot->len = len;
  }
  slot->last_use = ++core_.use_clock;
  block_start_ = slot->start;
  block_len_ = slot->len;
  block_data_ = slot->data.get();

  const uint64_t in_block = pos_ - start;
  return in_block < slot->len ? static_cast<long long>(slot->len - in_block) : 0;
}

size_t stream_cursor::take(char* buf, size_t n) {
  size_t taken = 0;
  while (taken < n) {
    const long long avail = fetch();
    if (avail <= 0) break;
    const size_t k = std::min(n - taken, static_cast<size_t>(avail));
    std::memcpy(buf + taken, block_data_ + (pos_ - block_start_), k);
    pos_ += k;
    taken += k;
  }
  return taken;
}

bool stream_cursor::read_fixed(char* buf, size_t n) {
  if (blocked_read()) return false;
  if (take(buf, n) == n) return true;
  if (!core_.failed_flag) core_.end_flag = core_.failed_flag = true;  // not a failed read: the end
  return false;
}

// The measuring loop of both kinds of text. `scan(p, n)` looks through the n bytes of a
// block at p and answers how many characters of the text they hold, how many bytes they
// take and whether the text ends there; a text that goes on continues at p plus the bytes
// taken, in the next block or beyond the end of the input.
template <class Scan>
size_t stream_cursor::measure_text(int kind, size_t max_size, Scan scan) {
  if (blocked()) return 0;
  const uint64_t start = pos_;
  const char* whole = nullptr;  // the text and what ends it in one block
  size_t size = 0;
  for (;;) {
    const long long avail = fetch();
    if (avail < 0) {  // the stream has failed: no size, and nothing for the second step
      pos_ = start;
      return 0;
    }
    if (avail == 0) break;
    const char* p = block_data_ + (pos_ - block_start_);
    const scanned part = scan(p, static_cast<size_t>(avail));
    if (part.chars > max_size - size) {
      pos_ = start;
      throw std::length_error("text longer than allowed");
    }
    size += part.chars;
    if (part.ended) {
      if (pos_ == start) whole = p;
      break;
    }
    pos_ += part.bytes;
  }
  pos_ = start;
  core_.measured = {start, size, kind, whole};
  return size;
}

size_t stream_cursor::text_size_slow(char delim, size_t max_size) {
  return measure_text(static_cast<unsigned char>(delim), max_size, [delim](const char* p, size_t n) {
    const void* hit = std::memchr(p, static_cast<unsigned char>(delim), n);
    if (!hit) return scanned{n, n, false};
    const size_t k = static_cast<size_t>(static_cast<const char*>(hit) - p);
    return scanned{k, k, true};
  });
}

void stream_cursor::read_text_slow(char* text, size_t size, char delim) {
  if (blocked_read()) return;
  size_t taken = 0;
  bool took_any = false;
  for (;;) {
    const long long avail = fetch();
    if (avail < 0) break;
    if (avail == 0) {
      core_.end_flag = true;
      if (!took_any) core_.failed_flag = true;
      break;
    }
    took_any = true;
    const char* p = block_data_ + (pos_ - block_start_);
    const size_t n = static_cast<size_t>(avail);
    const size_t k = std::min(n, size - taken);
    const void* hit = std::memchr(p, static_cast<unsigned char>(delim), k);
    const size_t m = hit ? static_cast<size_t>(static_cast<const char*>(hit) - p) : k;
    std::memcpy(text + taken, p, m);
    taken += m;
    if (hit) {  // a delimiter before the measured end
      pos_ += m + 1;
      break;
    }
    pos_ += m;
    if (taken == size && m < n) {  // the delimiter, or what stands in its place
      ++pos_;
      break;
    }
  }
  if (taken < size) {
    std::memset(text + taken, 0, size - taken);
    core_.failed_flag = true;
  }
}

namespace {

// The pairs at p, of which n bytes can be read, up to the first whose first byte is zero
// and at most `most` of them; returns how many bytes of p they take (an even count, n + 1
// for an odd n when the last pair starts here), so that the pair after them, if it starts
// here, is at the returned offset. Given `out`, their first bytes are stored there.
template <bool store>
size_t scan_pairs(const char* p, size_t n, size_t most, char* out) {
  size_t i = 0;
  for (; i < n && (!store || i / 2 < most) && p[i] != 0; i += 2)
    if (store) out[i / 2] = p[i];
  return i;
}

}  // namespace

size_t stream_cursor::pairs_to_end(const char* p, size_t n) {
  // Four pairs a round while the fourth one's first byte lies in the n, so that the bound
  // is tested once for four; then the pairs left one at a time.
  size_t i = 0;
  for (; n >= 8 && i <= n - 8; i += 8) {
    if (p[i] == 0) return i;
    if (p[i + 2] == 0) return i + 2;
    if (p[i + 4] == 0) return i + 4;
    if (p[i + 6] == 0) return i + 6;
  }
  return i + scan_pairs<false>(p + i, n - i, 0, nullptr);
}

size_t stream_cursor::wide_text_size_slow(size_t max_size) {
  // A text that goes on continues past the last pair that starts in this block, which may
  // end in the next block or beyond the end of the input, as the skip of its second byte
  // would.
  return measure_text(stream_shared::wide_kind, max_size, [](const char* p, size_t n) {
    const size_t i = pairs_to_end(p, n);
    return scanned{i / 2, i, i < n};
  });
}

void stream_cursor::first_bytes(const char* p, size_t size, char* out) {
  for (size_t k = 0; k < size; ++k) out[k] = p[2 * k];
}

void stream_cursor::read_wide_text_slow(char* text, size_t size) {
  size_t taken = 0;
  for (;;) {
    if (blocked_read()) break;
    const long long avail = fetch();
    if (avail < 0) break;
    if (avail == 0) {
      core_.end_flag = core_.failed_flag = true;
      break;
    }
    const size_t n = static_cast<size_t>(avail);
    const size_t i = scan_pairs<true>(block_data_ + (pos_ - block_start_), n, size - taken, text + taken);
    taken += i / 2;
    if (i < n) {  // the pair with a zero first byte, or what stands in its place
      pos_ += i + 2;
      break;
    }
    pos_ += i;
  }
  if (taken < size) {
    std::memset(text + taken, 0, size - taken);
    core_.failed_flag = true;
  }
}

}  // namespace loc
