// The XML declaration at the start of the extractor's XML, read as the parser reads it,
// and the encoding names that the reader takes.
#include "xml/declaration.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <string_view>

#include "xml/reader_state.h"

namespace xml {
namespace {

// Folds only A to Z, so the result does not depend on the locale and bytes above 0x7F must match
// exactly.
bool equal_ascii_nocase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

// Reads the attributes one after another from just behind the target. Text that is not a
// declaration comes back with present false and no fault; a faulty declaration has present true
// and fault_at as an offset from s, which read_encoding turns into a line.
declaration read_declaration(const char* s, std::size_t n) {
  declaration d;
  // The parser takes "<?" and a target of "xml" in any case, followed by white space or
  // by "?", for a declaration: so does this reading, so that both see the same node.
  if (n < 6 || s[0] != '<' || s[1] != '?' || !equal_ascii_nocase(std::string_view(s + 2, 3), "xml") ||
      (!is_space(static_cast<unsigned char>(s[5])) && s[5] != '?'))
    return d;
  d.present = true;
  const auto fault = [&d](std::size_t at, std::string what) {
    d.fault = std::move(what);
    d.fault_at = at;
    return d;
  };
  if (std::memcmp(s + 2, "xml", 3) != 0)
    return fault(0, "a declaration written \"" + std::string(s, 5) + "\", which XML takes only as \"<?xml\"");
  static const char* const names[] = {"version", "encoding", "standalone"};
  constexpr const char* order = " (it takes version, encoding and standalone, in that order)";
  // Rises past each attribute taken, which rules out both repeats and wrong order: after version
  // it is 1, after standalone 3, so an encoding (k = 1) that follows standalone is refused, as is
  // a second version (k = 0). Skipping encoding is fine.
  std::size_t next = 0;  // the first of `names` that may still come
  std::size_t i = 5;
  for (;;) {
    const std::size_t space_start = i;
    while (i < n && is_space(static_cast<unsigned char>(s[i]))) ++i;
    // Tested before a name is looked for, so white space ahead of "?>" is accepted. next is still
    // 0 only if no attribute was read, as in "<?xml ?>".
    if (i + 1 < n && s[i] == '?' && s[i + 1] == '>') {
      if (next == 0) return fault(0, "an XML declaration without its version");
      return d;
    }
    const std::size_t name_start = i;
    while (i < n && is_ascii_letter(s[i])) ++i;
    const std::string_view name(s + name_start, i - name_start);
    // An attribute needs white space before it: in version="1.0"encoding="UTF-8" the second name
    // starts where the space should, and the declaration is malformed.
    if (name.empty() || name_start == space_start) break;
    while (i < n && is_space(static_cast<unsigned char>(s[i]))) ++i;
    if (i >= n || s[i] != '=') break;
    ++i;
    while (i < n && is_space(static_cast<unsigned char>(s[i]))) ++i;
    if (i >= n || (s[i] != '"' && s[i] != '\'')) break;
    const char quote = s[i++];
    const std::size_t value_start = i;
    while (i < n && s[i] != quote && s[i] != '<' && s[i] != '>') ++i;
    // The value also stops at "<" or ">", so a missing closing quote is reported here instead of
    // taking in the document's text up to some later quote.
    if (i >= n || s[i] != quote) break;
    const std::string_view value(s + value_start, i - value_start);
    ++i;

    std::size_t k = 0;
    while (k < 3 && name != names[k]) ++k;
    const std::string shown_name = shown(name);
    if (k == 3) {
      return fault(name_start, "an XML declaration holding " + (shown_name.empty() ? "a name" : shown_name) +
                                   ", which it does not take" + order);
    }
    if (next == 0 && k != 0)
      return fault(name_start, "an XML declaration that does not start with its version");
    if (k < next)
      return fault(name_start, "an XML declaration whose " + shown_name + " is out of order" + order);
    next = k + 1;
    if (k == 0) {
      // At least one digit must follow "1.", and nothing but digits: "1.0" and "1.10" pass, "1.",
      // "1.0a" and "2.0" do not.
      bool one_x = value.size() > 2 && value[0] == '1' && value[1] == '.';
      for (std::size_t j = 2; one_x && j < value.size(); ++j) one_x = value[j] >= '0' && value[j] <= '9';
      if (!one_x) {
        const std::string v = shown(value);
        return fault(value_start,
                     "the XML version " + (v.empty() ? std::string("named") : v) + " (XML 1.x is read)");
      }
    } else if (k == 1) {
      d.has_encoding = true;
      d.encoding.assign(value);
      d.encoding_at = value_start;
    } else if (value != "yes" && value != "no") {
      const std::string v = shown(value);
      return fault(value_start, "standalone=" + (v.empty() ? std::string("\"\"") : v) +
                                    " in the XML declaration, which takes \"yes\" or \"no\"");
    }
  }
  // Each break above leads here with i where the reading stopped, or n if the text ran out.
  return fault(i < n ? i : n, "a malformed XML declaration");
}

// Without a named encoding the mark decides; with no mark either, a declaration means UTF-8 and
// its absence Windows-1252. A named encoding must agree with the mark. Faults arise only for a
// named encoding, so encoding_at is set whenever one is returned.
encoding_or_fault encoding_of(const declaration& d, byte_order_mark bom) {
  if (!d.has_encoding) {
    if (bom == byte_order_mark::none)
      return {d.present ? file_encoding::utf8 : file_encoding::windows_1252, {}};
    return {bom == byte_order_mark::utf8 ? file_encoding::utf8 : file_encoding::utf16, {}};
  }
  const std::string& e = d.encoding;
  const auto named = [&e](std::initializer_list<const char*> names) {
    return std::any_of(names.begin(), names.end(),
                       [&e](const char* name) { return equal_ascii_nocase(e, name); });
  };
  const bool names_utf8 = named({"UTF-8", "UTF8"});
  // What common writers call the Windows-1252 bytes, ISO-8859-1 among them, read as
  // Windows-1252 as every editor does.
  const bool names_1252 =
      named({"windows-1252", "cp1252", "ISO-8859-1", "ISO8859-1", "latin1", "latin-1", "l1"});
  const bool names_ascii = named({"US-ASCII", "ASCII"});
  const bool names_utf16 = named({"UTF-16"});
  // The encoding given beside a fault means nothing; a caller must test the fault first, as
  // read_encoding does.
  const auto fault = [](std::string what) {
    return encoding_or_fault{file_encoding::windows_1252, std::move(what)};
  };
  if (!names_utf8 && !names_1252 && !names_ascii && !names_utf16) {
    const std::string name = shown(e);
    return fault("the encoding " + (name.empty() ? std::string("named") : name) +
                 " (the XML is read as UTF-8, UTF-16, windows-1252, ISO-8859-1 or US-ASCII)");
  }
  if (bom == byte_order_mark::utf8 && !names_utf8)
    return fault("a UTF-8 byte-order mark, but a declaration naming " + shown(e));
  if (bom == byte_order_mark::utf16 && !names_utf16)
    return fault("a UTF-16 byte-order mark, but a declaration naming " + shown(e));
  // UTF-16 needs its mark, while UTF-8 is accepted with or without one.
  if (bom == byte_order_mark::none && names_utf16)
    return fault("a declaration naming \"UTF-16\", but no UTF-16 byte-order mark");
  if (names_1252) return {file_encoding::windows_1252, {}};
  if (names_ascii) return {file_encoding::ascii, {}};
  return {names_utf8 ? file_encoding::utf8 : file_encoding::utf16, {}};
}

// Settles the encoding from the mark and the declaration. On a refusal one problem is added and
// encoding, unmarked and declared keep their former values.
bool extracted_xml::state::read_encoding(byte_order_mark bom, std::string& declared,
                                         report::problem_list& problems) {
  const char* const text = buffer.get() + begin;
  const declaration d = read_declaration(text, size - begin);
  const auto refuse = [&](std::size_t at, std::string what) {
    // at counts from text, so the line is one more than the line ends before it: a fault on the
    // first line gives 0 + 1.
    problems.add({count_line_ends(text, at) + 1, std::move(what)});
    return false;
  };
  if (!d.fault.empty()) return refuse(d.fault_at, d.fault);
  // Kept as an offset into the whole buffer, unlike the offsets in d, which start at begin.
  declaration_at = d.present ? begin : no_declaration;
  encoding_or_fault e = encoding_of(d, bom);
  if (!e.fault.empty()) return refuse(d.encoding_at, std::move(e.fault));
  encoding = e.encoding;
  unmarked = bom == byte_order_mark::none && !d.present;
  // Empty when the declaration names no encoding or there is none.
  declared = d.encoding;
  return true;
}

}  // namespace xml
