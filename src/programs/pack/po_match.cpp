#include "programs/pack/po_match.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <unordered_map>

#include "loc/keys.h"
#include "loc/source_text.h"
#include "loc/text_bytes.h"

namespace {

// The most characters of a key that a console line shows: a real key takes fewer than 40,
// and a longer context is cut short, so that a line never holds a whole file's worth.
constexpr size_t shown_key_chars = 64;

// A context as a console line shows it: its characters as they are (a key holds no quote
// or control byte), any byte below 0x20 and the quote as \xNN; past its first 64
// characters, "..." instead of the rest.
std::string shown_key(std::string_view context) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string s;
  size_t chars = 0;
  for (size_t i = 0; i < context.size(); ++i) {
    const auto c = static_cast<unsigned char>(context[i]);
    // A character starts at any byte but a UTF-8 continuation byte.
    if ((c & 0xC0) != 0x80 && chars++ == shown_key_chars) {
      s += "...";
      break;
    }
    if (c < 0x20 || c == 0x7F || c == '"' || c == '\\') {
      s += "\\x";
      s.push_back(hex[c >> 4]);
      s.push_back(hex[c & 15]);
    } else {
      s.push_back(context[i]);
    }
  }
  return s;
}

// Why a text with no form in a PO file gets no translation, after "the text of "KEY"":
// a message made for it shows another text, which applied would write over what the game
// holds.
const char* no_form_text(loc::no_message why) {
  switch (why) {
    case loc::no_message::eot: return " holds U+0004, which a PO file cannot carry: not applied";
    case loc::no_message::broken_units:
      return " holds UTF-16 units that make no character, which a PO file cannot carry: not applied";
    case loc::no_message::picture:
      return " holds a control picture (U+2407, U+2408, U+240B or U+240C), which a PO file cannot carry: not "
             "applied";
    case loc::no_message::none:
    case loc::no_message::empty: break;
  }
  return nullptr;
}

uint32_t clamp_line(size_t line) { return static_cast<uint32_t>(std::min<size_t>(line, UINT32_MAX)); }

}  // namespace

bool match_po(const std::vector<char>& file, const loc::file_map& map, const po::catalog& po,
              report::problem_list& problems, text_match& out, po_figures_in& figures) {
  // When no message has a key, the keys were lost on the way (a CSV or XLIFF step) and none
  // can be applied: one problem says so, instead of a line for each message.
  if (!po.entries.empty() && std::none_of(po.entries.begin(), po.entries.end(),
                                          [](const po::entry& m) { return m.has_context(); })) {
    problems.add(
        {po.entries.front().line(),
         "no message has a key (msgctxt: the string's table/id, which vesk_loc_po writes with each "
         "message), so none can be applied; tool steps drop the keys (csv2po without -t, or po2xliff "
         "then xliff2po): make the PO file again from vesk_loc_po's template, or give csv2po the "
         "template with -t"});
    return false;
  }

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
    const loc::shown_text source = loc::show_text(file.data(), file.size(), kind, map.entries[e], shown);
    if (const char* why =
            no_form_text(loc::why_no_message(file.data(), file.size(), kind, map.entries[e], source))) {
      ++figures.source_changed;
      figures.changed_sources.add({m.line(), "the text of \"" + key() + "\"" + why});
      continue;
    }
    if (m.id() != source.text) {
      ++figures.source_changed;
      figures.changed_sources.add(
          {m.line(), "the text of \"" + key() + "\" is no longer this message's source: not applied"});
      continue;
    }
    ++figures.applied;
    // A translation that is its source leaves the text as it is.
    if (m.str() == m.id()) continue;
    // Straight after the changes' bytes, which take it as they are.
    const size_t from = out.changes.bytes.size();
    // The most a translation becomes: a byte for each of its bytes in a codes text, two in a
    // sub-directory text.
    out.changes.room_for([&m, kind] { return (kind == loc::text_kind::bytes ? 1 : 2) * m.str().size(); });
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
