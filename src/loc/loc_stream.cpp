// The LOC input stream: block cache and the slow paths of its reads.
#include "loc/loc_stream.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace loc {

loc_stream::loc_stream(byte_source& source) : source_(source) {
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

void loc_stream::read_int(int32_t& value) {
  unsigned char b[4];
  if (failed_ || at_end_) {
    failed_ = true;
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

void loc_stream::read_text(std::string& text, char delim, size_t max_size) {
  if (failed_ || at_end_) {
    failed_ = true;
    return;
  }
  text.clear();
  bool took_any = false;
  for (;;) {
    const long long avail = fetch();
    if (avail < 0) {
      failed_ = true;
      return;
    }
    if (avail == 0) {
      at_end_ = true;
      if (!took_any) failed_ = true;
      return;
    }
    const char* p = block_data_ + (pos_ - block_start_);
    const size_t n = static_cast<size_t>(avail);
    took_any = true;
    if (const void* hit = std::memchr(p, static_cast<unsigned char>(delim), n)) {
      const size_t k = static_cast<size_t>(static_cast<const char*>(hit) - p);
      if (k > max_size - text.size()) throw std::length_error("text longer than allowed");
      text.append(p, k);
      pos_ += k + 1;
      return;
    }
    if (n > max_size - text.size()) throw std::length_error("text longer than allowed");
    text.append(p, n);
    pos_ += n;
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
