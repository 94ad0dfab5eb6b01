// The key of each string entry, by which a PO message finds its entry again after a game
// update has inserted or removed other strings: its table's key, its id, and which of the
// entries with that id in the table it is ("MENU/1003", "MENU/1003#2", "codes/5000").
//
// A table's key is "codes" for the codes table (a sub-directory name has four bytes at
// most); a sub-directory's name with each byte read as Windows-1252, except that '%', '/',
// '#', the space and the control bytes are written %XX (two upper-case hex digits), so
// that a key holds one '/' and names no other entry's table; and the k-th of the different
// tables named alike (k >= 2) has "#k" after its name. A table that two directory entries
// name is one table and has the first name's key.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "loc/file_map.h"

namespace loc {

struct entry_keys {
  std::vector<std::string> tables;  // each table's key; a table read again has its first's
  std::vector<uint32_t> repeat;     // each entry's k: 1 for the first entry of its id in its table
  std::vector<uint32_t> table_of;   // each entry's table: the first of those that name it
  // For a table that later directory entries name again, their names as keys write them,
  // ", " between them; empty for every other table.
  std::vector<std::string> also_named;
};

// The keys of every entry of `map`. Throws std::bad_alloc.
entry_keys make_keys(const file_map& map);

// The key of entry e, appended to `out`.
void append_key(const entry_keys& keys, const file_map& map, uint32_t e, std::string& out);

// The entry that a key names. Keys are mostly asked for in the order of the entries (a PO
// file holds its messages so, as the PO writer writes them and msgmerge keeps them; two
// versions or languages of one game hold their strings so): each key is first compared with
// those of the few entries after the last one found, and only a key found there in none is
// looked up in a table of every key, made then.
class key_finder {
 public:
  static constexpr uint32_t none = UINT32_MAX;

  key_finder(const entry_keys& keys, const file_map& map) : keys_(keys), map_(map) {}
  key_finder(const key_finder&) = delete;
  key_finder& operator=(const key_finder&) = delete;

  // The entry whose key is `key`, or none. Throws std::bad_alloc.
  uint32_t operator()(std::string_view key);

 private:
  const entry_keys& keys_;
  const file_map& map_;
  uint32_t next_ = 0;
  std::string scratch_;
  std::string all_;  // every key, one after the other, once a key was not found ahead
  std::unordered_map<std::string_view, uint32_t> by_key_;
};

}  // namespace loc
