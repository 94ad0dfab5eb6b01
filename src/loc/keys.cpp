#include "loc/keys.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <unordered_map>

#include "charset/utf8.h"
#include "charset/windows_1252.h"

namespace loc {
namespace {

template <typename number>
void append_number(number n, std::string& out) {
  char digits[24];
  out.append(digits, static_cast<size_t>(std::to_chars(digits, digits + sizeof digits, n).ptr - digits));
}

// A sub-directory's name as a key writes it.
std::string name_key(std::string_view name) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string key;
  for (const char b : name) {
    const auto c = static_cast<unsigned char>(b);
    if (c <= 0x20 || c == 0x7F || c == '%' || c == '/' || c == '#') {
      key.push_back('%');
      key.push_back(hex[c >> 4]);
      key.push_back(hex[c & 15]);
    } else {
      charset::append_utf8(charset::windows_1252_char(c), key);
    }
  }
  return key;
}

}  // namespace

entry_keys make_keys(const file_map& map) {
  entry_keys keys;
  keys.tables.resize(map.tables.size());
  keys.repeat.assign(map.entries.size(), 1);
  keys.table_of.assign(map.entries.size(), 0);
  keys.also_named.resize(map.tables.size());
  std::unordered_map<std::string, uint32_t> named;  // a name's key -> how many tables have it
  std::unordered_map<int32_t, uint32_t> seen;       // an id -> how many entries of the table have it
  for (size_t t = 0; t < map.tables.size(); ++t) {
    const table_place& table = map.tables[t];
    if (table.same_as != t) {
      keys.tables[t] = keys.tables[table.same_as];
      std::string& also = keys.also_named[table.same_as];
      if (!also.empty()) also += ", ";
      also += name_key(table.name);
      continue;
    }
    std::string key = t == 0 ? std::string("codes") : name_key(table.name);
    const uint32_t k = ++named[key];
    if (k >= 2) {
      key.push_back('#');
      append_number(k, key);
    }
    keys.tables[t] = std::move(key);
    const uint32_t end = table.first + table.count;
    std::fill(keys.table_of.begin() + table.first, keys.table_of.begin() + end, static_cast<uint32_t>(t));
    // Ids in rising order, as most tables hold them, repeat none: each entry is the first of
    // its id. Otherwise each id is counted.
    bool rising = true;
    for (uint32_t e = table.first + 1; e < end && rising; ++e)
      rising = map.entries[e - 1].id < map.entries[e].id;
    if (rising) continue;
    seen.clear();
    seen.reserve(table.count);
    for (uint32_t e = table.first; e < end; ++e) keys.repeat[e] = ++seen[map.entries[e].id];
  }
  return keys;
}

void append_key(const entry_keys& keys, const file_map& map, uint32_t e, std::string& out) {
  const std::string& table = keys.tables[keys.table_of[e]];
  // Room for the table's key, "/", the id, "#" and the repeat, cut to what they took.
  const size_t at = out.size();
  out.resize(at + table.size() + 1 + 11 + 1 + 10);
  char* o = &out[at];
  std::memcpy(o, table.data(), table.size());
  o += table.size();
  *o++ = '/';
  char* const end = &out[0] + out.size();
  o = std::to_chars(o, end, map.entries[e].id).ptr;
  if (keys.repeat[e] >= 2) {
    *o++ = '#';
    o = std::to_chars(o, end, keys.repeat[e]).ptr;
  }
  out.resize(static_cast<size_t>(o - out.data()));
}

uint32_t key_finder::operator()(std::string_view key) {
  // The entries that the last key's skipped: in a PO file, the texts that have no message
  // (empty ones, those holding U+0004 or a control picture, those with UTF-16 units that
  // make no character).
  constexpr uint32_t ahead = 4;
  const size_t entries = map_.entries.size();
  for (uint32_t e = next_; e < entries && e < next_ + ahead; ++e) {
    scratch_.clear();
    append_key(keys_, map_, e, scratch_);
    if (scratch_ == key) {
      next_ = e + 1;
      return e;
    }
  }
  if (by_key_.empty() && entries > 0) {
    std::vector<uint32_t> end(entries);
    for (uint32_t e = 0; e < entries; ++e) {
      append_key(keys_, map_, e, all_);
      end[e] = static_cast<uint32_t>(all_.size());
    }
    by_key_.reserve(entries);
    for (uint32_t e = 0; e < entries; ++e) {
      const uint32_t start = e == 0 ? 0 : end[e - 1];
      by_key_.emplace(std::string_view(all_).substr(start, end[e] - start), e);
    }
  }
  const auto found = by_key_.find(key);
  if (found == by_key_.end()) return none;
  next_ = found->second + 1;
  return found->second;
}

}  // namespace loc
