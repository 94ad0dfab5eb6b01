#include "programs/pack/po_match.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <unordered_map>

#include "loc/keys.h"
#include "loc/source_text.h"
#include "loc/text_bytes.h"

namespace {

// A context as a console line shows it: its characters as they are (a key holds no quote
// or control byte), any byte below 0x20 and the quote as \xNN.
std::string shown_key(std::string_view context) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string s;
  for (const char b : context) {
    const auto c = static_cast<unsigned char>(b);
    if (c < 0x20 || c == 0x7F || c == '"' || c == '\\') {
      s += "\\x";
      s.push_back(hex[c >> 4]);
      s.push_back(hex[c & 15]);
    } else {
      s.push_back(b);
    }
  }
  return s;
}

// The characters of well-formed UTF-8 (as the reader has checked it) into `out`.
void decode_utf8(std::string_view s, std::u32string& out) {
  out.clear();
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const auto* const end = p + s.size();
  while (p < end) {
    const unsigned char b = *p;
    if (b < 0x80) {
      out.push_back(b);
      ++p;
    } else if (b < 0xE0) {
      out.push_back(char32_t{b & 0x1Fu} << 6 | (p[1] & 0x3Fu));
      p += 2;
    } else if (b < 0xF0) {
      out.push_back(char32_t{b & 0x0Fu} << 12 | char32_t{p[1] & 0x3Fu} << 6 | (p[2] & 0x3Fu));
      p += 3;
    } else {
      out.push_back(char32_t{b & 0x07u} << 18 | char32_t{p[1] & 0x3Fu} << 12 | char32_t{p[2] & 0x3Fu} << 6 |
                    (p[3] & 0x3Fu));
      p += 4;
    }
  }
}

// The entry that a key names. A PO file holds its messages in the order of the entries, as
// the PO writer writes them and msgmerge keeps them: each key is first compared with those
// of the few entries after the last one found, and only a key found there in none is looked
// up in a table of every key, made then.
class entry_finder {
 public:
  static constexpr uint32_t none = UINT32_MAX;

  entry_finder(const loc::entry_keys& keys, const loc::file_map& map) : keys_(keys), map_(map) {}

  uint32_t operator()(std::string_view key) {
    // The entries that the last message's skipped: empty texts and those holding U+0004
    // have no message.
    constexpr uint32_t ahead = 4;
    const size_t entries = map_.entries.size();
    for (uint32_t e = next_; e < entries && e < next_ + ahead; ++e) {
      scratch_.clear();
      loc::append_key(keys_, map_, e, scratch_);
      if (scratch_ == key) {
        next_ = e + 1;
        return e;
      }
    }
    if (by_key_.empty() && entries > 0) index();
    const auto found = by_key_.find(key);
    if (found == by_key_.end()) return none;
    next_ = found->second + 1;
    return found->second;
  }

 private:
  void index() {
    std::vector<uint32_t> end(map_.entries.size());
    for (uint32_t e = 0; e < map_.entries.size(); ++e) {
      loc::append_key(keys_, map_, e, all_);
      end[e] = static_cast<uint32_t>(all_.size());
    }
    by_key_.reserve(map_.entries.size());
    for (uint32_t e = 0; e < map_.entries.size(); ++e) {
      const uint32_t start = e == 0 ? 0 : end[e - 1];
      by_key_.emplace(std::string_view(all_).substr(start, end[e] - start), e);
    }
  }

  const loc::entry_keys& keys_;
  const loc::file_map& map_;
  uint32_t next_ = 0;
  std::string scratch_;
  std::string all_;  // every key, one after the other
  std::unordered_map<std::string_view, uint32_t> by_key_;
};

uint32_t clamp_line(size_t line) { return static_cast<uint32_t>(std::min<size_t>(line, UINT32_MAX)); }

}  // namespace

bool match_po(const std::vector<char>& file, const loc::file_map& map, const po::catalog& po,
              report::problem_list& problems, text_match& out, po_figures_in& figures) {
  const loc::entry_keys keys = loc::make_keys(map);
  entry_finder find(keys, map);

  out.changes = loc::text_changes{};
  // Room for a change of every message and for the most bytes their translations can
  // become (two for each UTF-8 byte), so that the changes never move while they grow: on a
  // 64-bit system the room is only address space until it is written.
  if (sizeof(void*) >= 8) {
    size_t most = 0;
    for (const po::entry& m : po.entries) most += 2 * m.str.size();
    out.changes.list.reserve(po.entries.size());
    out.changes.bytes.reserve(std::min<size_t>(most, UINT32_MAX));
  }
  out.change_of.assign(map.entries.size(), -1);
  out.lines.assign(map.entries.size(), 0);
  out.later_table.clear();
  // The line of each unknown key; that of the message that named an entry is its line.
  std::unordered_map<std::string_view, size_t> unknown_at;

  std::string shown;
  std::u32string chars;
  std::string bytes;
  for (const po::entry& m : po.entries) {
    const auto key = [&m] { return shown_key(m.context); };
    const uint32_t e = m.has_context ? find(m.context) : entry_finder::none;
    if (e == entry_finder::none) {
      if (m.has_context) {
        const auto [seen, first] = unknown_at.emplace(m.context, m.line);
        if (!first) {
          problems.add({m.line, "a second message with the key \"" + key() + "\", first at line " +
                                    std::to_string(seen->second)});
          continue;
        }
      }
      ++figures.no_such_key;
      figures.unknown_keys.add({m.line, m.has_context ? "no string has the key \"" + key() + "\""
                                                      : "a message without a key (msgctxt)"});
      continue;
    }
    if (out.lines[e] != 0) {
      problems.add({m.line, "a second message with the key \"" + key() + "\", first at line " +
                                std::to_string(out.lines[e])});
      continue;
    }
    out.lines[e] = clamp_line(m.line);
    if (m.fuzzy) {
      ++figures.fuzzy;
      continue;
    }
    if (m.str.empty()) {
      ++figures.untranslated;
      continue;
    }
    const loc::text_kind kind = map.tables[keys.table_of[e]].kind;
    if (m.id != loc::show_text(file.data(), file.size(), kind, map.entries[e], shown).text) {
      ++figures.source_changed;
      figures.changed_sources.add(
          {m.line, "the text of \"" + key() + "\" is no longer this message's source: not applied"});
      continue;
    }
    ++figures.applied;
    // A translation that is its source leaves the text as it is, a lone UTF-16 unit shown as
    // U+FFFD included.
    if (m.str == m.id) continue;
    decode_utf8(m.str, chars);
    const loc::encoded encoded = loc::encode_text(kind, chars.data(), chars.size(), bytes);
    if (encoded.fault != loc::char_fault::none) {
      problems.add({m.line, "the translation of \"" + key() + "\": " + fault_text(encoded)});
      continue;
    }
    out.change_of[e] = static_cast<int32_t>(out.changes.list.size());
    out.changes.add(e, bytes);
  }
  return problems.total == 0;
}
