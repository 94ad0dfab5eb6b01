// A text's characters as a codes text's Windows-1252 bytes or a sub-directory text's
// UTF-16 units, and what the extractor shows of those bytes.
#include "loc/text_bytes.h"

#include <algorithm>

#include "charset/utf8.h"
#include "charset/windows_1252.h"

namespace loc {
namespace {

encoded fault(char_fault f, char32_t c, std::size_t at) {
  encoded e;
  e.fault = f;
  e.bad = c;
  e.at = at;
  return e;
}

// A unit low byte first at o; false if that byte is zero.
bool put_unit(char32_t unit, char*& o) {
  *o++ = static_cast<char>(unit & 0xFF);
  *o++ = static_cast<char>(unit >> 8);
  return (unit & 0xFF) != 0;
}

// Stores character c of a text of `kind` at o, moving o past its bytes; why it cannot be
// stored, with o left where it was.
char_fault store_char(text_kind kind, char32_t c, char*& o) {
  if (c == 0) return char_fault::zero;
  if (kind == text_kind::bytes) {
    const int b = c < 0x80 ? static_cast<int>(c) : charset::windows_1252_byte(c);
    if (b < 0) return char_fault::no_byte;
    *o++ = static_cast<char>(b);
    return char_fault::none;
  }
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return char_fault::no_byte;
  if (c == 0xFFFE || c == 0xFFFF) return char_fault::noncharacter;
  char* const before = o;
  const char32_t v = c - 0x10000;
  const bool stored =
      c < 0x10000 ? put_unit(c, o) : put_unit(0xD800 + (v >> 10), o) && put_unit(0xDC00 + (v & 0x3FF), o);
  if (stored) return char_fault::none;
  o = before;
  return char_fault::zero_low_byte;
}

}  // namespace

namespace {

// The characters of the well-formed UTF-8 from p to end as a text of `kind` from o on; the
// first that cannot be stored, with o after the bytes before it.
template <text_kind kind>
encoded store_utf8(const unsigned char* p, const unsigned char* const end, char*& o) {
  for (std::size_t i = 0; p < end; ++i) {
    // An ASCII character but the zero, most of most texts, stored as it is.
    if (*p - 1u < 0x7Fu) {
      *o++ = static_cast<char>(*p++);
      if (kind == text_kind::pairs) *o++ = 0;
      continue;
    }
    const char32_t c = charset::next_utf8(p);
    const char_fault f = store_char(kind, c, o);
    if (f != char_fault::none) return fault(f, c, i);
  }
  return encoded{};
}

}  // namespace

encoded append_utf8_text(text_kind kind, std::string_view utf8, std::string& out) {
  // Room for the most the text can take: a byte for each of its bytes in a codes text, two
  // for each in a sub-directory text (a character of one to four bytes takes one unit, or
  // two for four bytes), cut to what it took.
  const std::size_t held = out.size();
  out.resize(held + (kind == text_kind::bytes ? utf8.size() : 2 * utf8.size()));
  char* const start = &out[held];
  char* o = start;
  const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
  const encoded e = kind == text_kind::bytes ? store_utf8<text_kind::bytes>(p, p + utf8.size(), o)
                                             : store_utf8<text_kind::pairs>(p, p + utf8.size(), o);
  out.resize(held + static_cast<std::size_t>(o - start));
  return e;
}

namespace {

// Each byte's Windows-1252 character, for comparisons a character at a time.
struct byte_chars {
  char32_t of[256];
  byte_chars() {
    for (int b = 0; b < 256; ++b) of[b] = charset::windows_1252_char(static_cast<unsigned char>(b));
  }
};
const byte_chars shown_chars;

}  // namespace

void text_encoder::compare(const char32_t* chars, std::size_t n) {
  const auto as_lf = [](char32_t c) { return c == U'\r' ? U'\n' : c; };
  for (std::size_t i = 0; i < n && (same_as_lf_ || same_without_crs_); ++i) {
    const char32_t c = chars[i];
    if (same_as_lf_) {
      const std::size_t k = count_ + i;
      same_as_lf_ = k < old_.size && as_lf(c) == as_lf(shown_chars.of[old_.shown(k)]);
    }
    if (!same_without_crs_) continue;
    if (c == U'\r') {
      saw_cr_ = true;
      continue;
    }
    while (old_at_ < old_.size && old_.shown(old_at_) == '\r') {
      saw_cr_ = true;
      ++old_at_;
    }
    same_without_crs_ = old_at_ < old_.size && c == shown_chars.of[old_.shown(old_at_)];
    ++old_at_;
  }
}

namespace {

// Stores the n characters at `chars` as a text of `kind` from o on; the index of the first
// that cannot be stored, with its fault, or n. Most characters of either kind are stored
// without a look at what they are.
template <text_kind kind>
std::size_t store_chars(const char32_t* chars, std::size_t n, char*& o, char_fault& fault) {
  for (std::size_t i = 0; i < n; ++i) {
    const char32_t c = chars[i];
    if (kind == text_kind::bytes ? c - 1 < 0x7F : c < 0xD800 && (c & 0xFF) != 0) {
      *o++ = static_cast<char>(c & 0xFF);
      if (kind == text_kind::pairs) *o++ = static_cast<char>(c >> 8);
      continue;
    }
    fault = store_char(kind, c, o);
    if (fault != char_fault::none) return i;
  }
  return n;
}

// The Windows-1252 characters of the n bytes at b (never zero) as a sub-directory text's
// units from o on: each byte its own unit, but those of 0x80 to 0x9F, whose characters lie
// above U+00FF (none with a zero low byte).
void store_byte_units(const unsigned char* b, std::size_t n, std::size_t step, char* o) {
  for (std::size_t i = 0; i < n; ++i, b += step) {
    const char32_t c = (*b & 0xE0) == 0x80 ? shown_chars.of[*b] : *b;
    *o++ = static_cast<char>(c & 0xFF);
    *o++ = static_cast<char>(c >> 8);
  }
}

}  // namespace

void text_encoder::store(const char32_t* chars, std::size_t n) {
  if (fault_.fault != char_fault::none) return;
  // Room for the most the characters can take, cut to what they took.
  const std::size_t held = out_.size();
  out_.resize(held + (kind_ == text_kind::bytes ? n : most_per_char * n));
  char* const begin = &out_[held];
  char* o = begin;
  char_fault f = char_fault::none;
  const std::size_t stored = kind_ == text_kind::bytes ? store_chars<text_kind::bytes>(chars, n, o, f)
                                                       : store_chars<text_kind::pairs>(chars, n, o, f);
  if (f != char_fault::none) fault_ = loc::fault(f, chars[stored], count_ + stored);
  out_.resize(held + static_cast<std::size_t>(o - begin));
}

void text_encoder::store_bytes(const unsigned char* bytes, std::size_t n) {
  if (fault_.fault != char_fault::none) return;
  // A codes text stores each byte as it is: its character's Windows-1252 byte.
  if (kind_ == text_kind::bytes) {
    out_.append(reinterpret_cast<const char*>(bytes), n);
    return;
  }
  const std::size_t held = out_.size();
  out_.resize(held + 2 * n);
  store_byte_units(bytes, n, 1, &out_[held]);
}

template <class Shown>
std::size_t text_encoder::old_ones(std::size_t n, Shown shown) const {
  const std::size_t most = std::min(n, old_.size - count_);
  const std::size_t step = static_cast<std::size_t>(char_size(old_.kind));
  const unsigned char* q = old_.at + count_ * step;
  std::size_t i = 0;
  while (i < most && shown(i, *q)) {
    ++i;
    q += step;
  }
  return i;
}

void text_encoder::end_of_old_ones(std::size_t taken) {
  count_ += taken;
  old_so_far_ = false;
  old_at_ = count_;
  // The characters taken so far, written as the old text's bytes show them: a codes text's
  // bytes as they are, a sub-directory text's first bytes as their characters' units.
  if (kind_ == text_kind::bytes) {
    out_.append(reinterpret_cast<const char*>(old_.at), count_);
  } else {
    const std::size_t held = out_.size();
    out_.resize(held + 2 * count_);
    store_byte_units(old_.at, count_, 2, &out_[held]);
  }
}

void text_encoder::put(const char32_t* chars, std::size_t n) {
  if (old_so_far_) {
    const std::size_t same = old_ones(n, [chars](std::size_t i, unsigned char old) {
      return chars[i] != U'\r' && chars[i] == shown_chars.of[old];
    });
    if (same == n) {
      count_ += n;
      return;
    }
    end_of_old_ones(same);
    chars += same;
    n -= same;
  }
  if (same_as_lf_ || same_without_crs_) compare(chars, n);
  store(chars, n);
  count_ += n;
}

void text_encoder::put_bytes(const unsigned char* bytes, std::size_t n) {
  if (old_so_far_) {
    const std::size_t same =
        old_ones(n, [bytes](std::size_t i, unsigned char old) { return bytes[i] == old; });
    if (same == n) {
      count_ += n;
      return;
    }
    end_of_old_ones(same);
    bytes += same;
    n -= same;
  }
  // While the text may still show the old one with other line ends, the characters are
  // compared one by one.
  while (n > 0 && (same_as_lf_ || same_without_crs_)) {
    char32_t chars[64];
    const std::size_t k = std::min(n, sizeof chars / sizeof chars[0]);
    for (std::size_t i = 0; i < k; ++i) chars[i] = shown_chars.of[bytes[i]];
    put(chars, k);
    bytes += k;
    n -= k;
  }
  store_bytes(bytes, n);
  count_ += n;
}

bool text_encoder::shows_old() const {
  if (same_as_lf_ && count_ == old_.size) return true;
  if (!same_without_crs_) return false;
  // What is left of the old text must be CRs alone, and a CR must have come in either.
  bool cr = saw_cr_;
  for (std::size_t k = old_so_far_ ? count_ : old_at_; k < old_.size; ++k) {
    if (old_.shown(k) != '\r') return false;
    cr = true;
  }
  return cr;
}

void text_encoder::finish() {
  if (old_so_far_) end_of_old_ones(0);
}

void reduce_text(text_kind kind, std::string_view bytes, std::string& out) {
  const stored_text text{reinterpret_cast<const unsigned char*>(bytes.data()),
                         bytes.size() / static_cast<std::size_t>(char_size(kind)), kind};
  out.resize(text.size);
  for (std::size_t i = 0; i < text.size; ++i) out[i] = static_cast<char>(text.shown(i));
}

}  // namespace loc
