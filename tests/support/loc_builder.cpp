/*
 * Builds LOC bytes by appending to one string, each call returning the builder so that calls
 * chain. Positions not yet known are written as 0 and patched once the bytes they point at are
 * about to be appended. make_loc lays out header and directory, then has put_table append each
 * table at the current end.
 */
#include "loc_builder.h"

#include <cassert>

namespace loc_test {

loc_bytes& loc_bytes::raw(std::string_view bytes) {
  bytes_.append(bytes);
  return *this;
}

loc_bytes& loc_bytes::byte(uint8_t b) {
  bytes_.push_back(static_cast<char>(b));
  return *this;
}

loc_bytes& loc_bytes::zeros(size_t n) {
  bytes_.append(n, '\0');
  return *this;
}

loc_bytes& loc_bytes::i32(int32_t v) {
  bytes_.append(4, '\0');
  return patch_i32(bytes_.size() - 4, v);
}

loc_bytes& loc_bytes::text(std::string_view bytes) { return raw(bytes).byte(0); }

loc_bytes& loc_bytes::wide_text(std::string_view bytes) {
  for (char c : bytes) byte(static_cast<uint8_t>(c)).byte(0);
  return zeros(2);
}

loc_bytes& loc_bytes::patch_i32(size_t offset, int32_t v) {
  assert(offset + 4 <= bytes_.size());
  const auto u = static_cast<uint32_t>(v);
  // Shifting the unsigned value puts the low byte first whatever the host's byte order.
  for (int i = 0; i < 4; ++i) bytes_[offset + i] = static_cast<char>(u >> (8 * i) & 0xFF);
  return *this;
}

namespace {

// A string table at the current end of `b`: its header, its entries, then its texts.
void put_table(loc_bytes& b, const std::vector<loc_string>& strings, bool wide) {
  const size_t base = b.size();
  b.i32(static_cast<int32_t>(strings.size())).zeros(4);
  const size_t entries = b.size();
  for (const loc_string& s : strings) b.i32(s.id).i32(0);
  for (size_t i = 0; i < strings.size(); ++i) {
    // Text positions count from the table's own start: with two entries the first text is at 8 + 2
    // * 8 = 24.
    b.patch_i32(entries + 8 * i + 4, static_cast<int32_t>(b.size() - base));
    if (wide)
      b.wide_text(strings[i].text);
    else
      b.text(strings[i].text);
  }
}

}  // namespace

std::string make_loc(const std::vector<loc_string>& codes, const std::vector<loc_subdir>& subdirs) {
  loc_bytes b;
  b.raw("OLTX").byte(1).zeros(15).i32(static_cast<int32_t>(subdirs.size())).i32(0);
  const size_t directory = b.size();
  for (const loc_subdir& d : subdirs) {
    // A longer name would make the unsigned 4 - size wrap to a huge count of zeros.
    assert(d.name.size() <= 4);
    b.raw(d.name).zeros(4 - d.name.size()).zeros(12).i32(0).zeros(4);
  }
  // The codes position is stored less 16: with one sub-directory the table starts at 28 + 24 = 52
  // and the field holds 36.
  b.patch_i32(24, static_cast<int32_t>(b.size() - 16));
  put_table(b, codes, false);
  for (size_t k = 0; k < subdirs.size(); ++k) {
    // Unlike the codes position, this one is the plain file offset.
    b.patch_i32(directory + 24 * k + 16, static_cast<int32_t>(b.size()));
    put_table(b, subdirs[k].strings, true);
  }
  return b.str();
}

}  // namespace loc_test
