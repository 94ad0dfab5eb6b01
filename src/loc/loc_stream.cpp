// The LOC input stream: block cache and the slow paths of its reads.
#include "loc/loc_stream.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

// SSE2 where the compiler has it; defining VESK_NO_SSE2 keeps the plain loops alone, so
// that they can be tested on any machine.
#if defined(__SSE2__) && defined(__GNUC__) && !defined(VESK_NO_SSE2)
#include <emmintrin.h>
#define VESK_SSE2 1
#endif

namespace loc {

loc_stream::loc_stream(platform::byte_source& source) : source_(source) {
  for (block& b : blocks_) b.data.reset(new char[block_size]);
  wide_room(0, block_size / 2 + 16);  // what a text within one block needs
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

char* loc_stream::wide_room(size_t taken, size_t n, size_t cap) {
  if (wide_size_ - taken < n) {
    const size_t size = std::max(std::min(2 * wide_size_, cap), taken + n);
    std::unique_ptr<char[]> bigger(new char[size]);
    if (taken > 0) std::memcpy(bigger.get(), wide_.get(), taken);
    wide_ = std::move(bigger);
    wide_size_ = size;
  }
  return wide_.get() + taken;
}

namespace {

// The first bytes of the pairs at p, of which n bytes can be read, up to a zero one, into
// out; returns how many bytes of p they take (an even count, n + 1 for an odd n if none is
// zero), so that a zero one, if any, is at the returned offset.
// Requires: room for n / 2 + 16 bytes at out.
size_t first_bytes(const char* p, size_t n, char* out) {
  size_t i = 0;
#if VESK_SSE2
  // Sixteen pairs at a time: their first bytes packed, stored, and looked through for a zero.
  const __m128i low = _mm_set1_epi16(0x00FF);
  for (; n - i >= 32; i += 32, out += 16) {
    const __m128i a = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)), low);
    const __m128i b = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 16)), low);
    const __m128i firsts = _mm_packus_epi16(a, b);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), firsts);
    const int zeros = _mm_movemask_epi8(_mm_cmpeq_epi8(firsts, _mm_setzero_si128()));
    if (zeros != 0) return i + 2 * static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(zeros)));
  }
#endif
  for (; i < n && p[i] != 0; i += 2) *out++ = p[i];
  return i;
}

}  // namespace

std::string_view loc_stream::read_wide_text(size_t max_size) {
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
    char* room = wide_room(taken, n / 2 + 16, max_size);
    const size_t i = first_bytes(block_data_ + (pos_ - block_start_), n, room);
    if (i / 2 > max_size - taken) throw std::length_error("text longer than allowed");
    taken += i / 2;
    if (i < n) {  // a zero first byte: the text ends after its pair
      pos_ += i + 2;
      break;
    }
    // Past the last pair that starts here, which may end in the next block or beyond the
    // end of the input, as the skip of its second byte would.
    pos_ += i;
  }
  return std::string_view(wide_.get(), taken);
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
