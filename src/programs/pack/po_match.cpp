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

uint32_t clamp_line(size_t line) { return static_cast<uint32_t>(std::min<size_t>(line, UINT32_MAX)); }

}  // namespace

bool match_po(const std::vector<char>& file, const loc::file_map& map, const po::catalog& po,
              report::problem_list& problems, text_match& out, po_figures_in& figures) {
  const loc::entry_keys keys = loc::make_keys(map);
  loc::key_finder find(keys, map);

  out.change_of.assign(map.entries.size(), -1);
  out.lines.assign(map.entries.size(), 0);
  out.later_table.clear();
  // The line of each unknown key; that of the message that named an entry is its line.
  std::unordered_map<std::string_view, size_t> unknown_at;

  std::string shown;
  for (const po::entry& m : po.entries) {
    const auto key = [&m] { return shown_key(m.context()); };
    const uint32_t e = m.has_context() ? find(m.context()) : loc::key_finder::none;
    if (e == loc::key_finder::none) {
      if (m.has_context()) {
        const auto [seen, first] = unknown_at.emplace(m.context(), m.line());
        if (!first) {
          problems.add({m.line(), "a second message with the key \"" + key() + "\", first at line " +
                                      std::to_string(seen->second)});
          continue;
        }
      }
      ++figures.no_such_key;
      figures.unknown_keys.add({m.line(), m.has_context() ? "no string has the key \"" + key() + "\""
                                                          : "a message without a key (msgctxt)"});
      continue;
    }
    if (out.lines[e] != 0) {
      problems.add({m.line(), "a second message with the key \"" + key() + "\", first at line " +
                                  std::to_string(out.lines[e])});
      continue;
    }
    out.lines[e] = clamp_line(m.line());
    if (m.fuzzy()) {
      ++figures.fuzzy;
      continue;
    }
    if (m.str().empty()) {
      ++figures.untranslated;
      continue;
    }
    const loc::text_kind kind = map.tables[keys.table_of[e]].kind;
    if (m.id() != loc::show_text(file.data(), file.size(), kind, map.entries[e], shown).text) {
      ++figures.source_changed;
      figures.changed_sources.add(
          {m.line(), "the text of \"" + key() + "\" is no longer this message's source: not applied"});
      continue;
    }
    ++figures.applied;
    // A translation that is its source leaves the text as it is, a lone UTF-16 unit shown as
    // U+FFFD included.
    if (m.str() == m.id()) continue;
    // Straight after the changes' bytes, which take it as they are.
    const size_t from = out.changes.bytes.size();
    out.changes.room_for([&m] { return 2 * m.str().size(); });  // the most a translation becomes
    const loc::encoded encoded = loc::append_utf8_text(kind, m.str(), out.changes.bytes);
    if (encoded.fault != loc::char_fault::none) {
      out.changes.bytes.resize(from);
      problems.add({m.line(), "the translation of \"" + key() + "\": " + fault_text(encoded)});
      continue;
    }
    out.change_of[e] = static_cast<int32_t>(out.changes.list.size());
    out.changes.add_last(e, from);
  }
  return problems.total == 0;
}
