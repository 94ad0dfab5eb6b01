// The LOC input stream: block cache and the slow paths of its reads.
#include "loc/loc_stream.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace loc {

loc_stream::loc_stream(platform::byte_source& source) : source_(source) {
  for (block& b : blocks_) b.data.reset(new char[block_size]);
}

long long loc_stream::fetch() {
  if (pos_ - block_start_ < block_len_) return static_cast<long long>(block_len_ - (pos_ - block_start_));

  const uint64_t start = pos_ - pos_ % block_size;
  block* slot = nullptr;
  for (block& b : blocks_) {
    if (b.start == start) {
      slot = &b;
      break;
    }
  }
  if (!slot) {
    slot = &blocks_[0];
    for (block& b : blocks_)
      if (b.last_use < slot->last_use) slot = &b;
    slot->start = UINT64_MAX;
    measured_.bytes = nullptr;
    size_t len = 0;
    while (len < block_size) {
      const long long got = source_.read_at(start + len, slot->data.get() + len, block_size - len);
      if (got < 0) return -1;
      if (got == 0) break;
      len += static_cast<size_t>(got);
    }
    slot->start = start;
    slot->len = len;
  }
  slot->last_use = ++use_clock_;
  block_start_ = slot->start;
  block_len_ = slot->len;
  block_data_ = slot->data.get();

  const uint64_t in_block = pos_ - start;
  return in_block < slot->len ? static_cast<long long>(slot->len - in_block) : 0;
}

size_t loc_stream::take(char* buf, size_t n) {
  size_t taken = 0;
  while (taken < n) {
    const long long avail = fetch();
    if (avail < 0) {
      failed_ = true;
      break;
    }
    if (avail == 0) break;
    const size_t k = std::min(n - taken, static_cast<size_t>(avail));
    std::memcpy(buf + taken, block_data_ + (pos_ - block_start_), k);
    pos_ += k;
    taken += k;
  }
  return taken;
}

void loc_stream::read_bytes(char* buf, size_t n) {
  if (failed_ || at_end_) {
    failed_ = true;
    return;
  }
  if (take(buf, n) < n && !failed_) at_end_ = failed_ = true;
}

void loc_stream::read_int_slow(int32_t& value) {
  unsigned char b[4];
  if (failed_ || at_end_) {
    failed_ = true;
    return;
  }
  // Mostly the integer lies whole in another block: once that is current, the inline read
  // takes it.
  if (fetch() >= 4) {
    read_int(value);
    return;
  }
  if (take(reinterpret_cast<char*>(b), 4) < 4) {
    if (!failed_) at_end_ = failed_ = true;
    return;
  }
  const uint32_t u = uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
  value = static_cast<int32_t>(u);
}

void loc_stream::read_field(char (&field)[4]) { read_bytes(field, 4); }

size_t loc_stream::text_size_slow(char delim, size_t max_size) {
  if (failed_ || at_end_) return 0;
  const uint64_t start = pos_;
  const char* whole = nullptr;  // the text and its delimiter in one block
  size_t size = 0;
  for (;;) {
    const long long avail = fetch();
    if (avail <= 0) break;
    const char* p = block_data_ + (pos_ - block_start_);
    const size_t n = static_cast<size_t>(avail);
    const void* hit = std::memchr(p, static_cast<unsigned char>(delim), n);
    const size_t k = hit ? static_cast<size_t>(static_cast<const char*>(hit) - p) : n;
    if (k > max_size - size) {
      pos_ = start;
      throw std::length_error("text longer than allowed");
    }
    if (hit && pos_ == start) whole = p;
    size += k;
    if (hit) break;
    pos_ += n;
  }
  pos_ = start;
  measured_ = {start, size, static_cast<unsigned char>(delim), whole};
  return size;
}

void loc_stream::read_text_slow(char* text, size_t size, char delim) {
  if (failed_ || at_end_) {
    failed_ = true;
    return;
  }
  size_t taken = 0;
  bool took_any = false;
  for (;;) {
    const long long avail = fetch();
    if (avail < 0) {
      failed_ = true;
      break;
    }
    if (avail == 0) {
      at_end_ = true;
      if (!took_any) failed_ = true;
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
    failed_ = true;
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

size_t loc_stream::wide_text_size(size_t max_size) {
  if (failed_ || at_end_) return 0;
  const uint64_t start = pos_;
  const char* whole = nullptr;  // the text and the first byte of its last pair in one block
  size_t size = 0;
  for (;;) {
    const long long avail = fetch();
    if (avail <= 0) break;
    const char* p = block_data_ + (pos_ - block_start_);
    const size_t n = static_cast<size_t>(avail);
    const size_t i = scan_pairs<false>(p, n, 0, nullptr);
    if (i / 2 > max_size - size) {
      pos_ = start;
      throw std::length_error("text longer than allowed");
    }
    size += i / 2;
    if (i < n && pos_ == start) whole = p;
    if (i < n) break;
    // Past the last pair that starts here, which may end in the next block or beyond the
    // end of the input, as the skip of its second byte would.
    pos_ += i;
  }
  pos_ = start;
  measured_ = {start, size, wide_kind, whole};
  return size;
}

void loc_stream::first_bytes(const char* p, size_t size, char* out) {
  for (size_t k = 0; k < size; ++k) out[k] = p[2 * k];
}

void loc_stream::read_wide_text_slow(char* text, size_t size) {
  size_t taken = 0;
  for (;;) {
    if (failed_ || at_end_) {
      failed_ = true;
      break;
    }
    const long long avail = fetch();
    if (avail < 0) {
      failed_ = true;
      break;
    }
    if (avail == 0) {
      at_end_ = failed_ = true;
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
    failed_ = true;
  }
}

void loc_stream::read_byte_slow(char& c) {
  if (failed_ || at_end_) {
    failed_ = true;
    return;
  }
  const long long avail = fetch();
  if (avail < 0) {
    failed_ = true;
  } else if (avail == 0) {
    at_end_ = failed_ = true;
  } else {
    c = block_data_[pos_ - block_start_];
    ++pos_;
  }
}

}  // namespace loc
