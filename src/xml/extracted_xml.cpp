// The reader of the extractor's XML: the encoding from the first bytes, a check of every
// byte before the parse (zero bytes, UTF-8 sequences), pugixml's in-place parse without
// any conversion of its own, one pass over the tree's shape, and the decoding of each text
// when it is asked for.
#include "xml/extracted_xml.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string_view>

#include "charset/windows_1252.h"
#include "pugixml.hpp"
#include "xml/names.h"
#include "xml/pool.h"

namespace xml {
namespace {

// pugixml's memory, counted against the ceiling that the XML buffer leaves. The library
// hands back a block without its size, so each block carries it in a small header.
constexpr std::size_t block_header = alignof(std::max_align_t);
std::size_t parser_room = 0;  // what the parser may still take
std::size_t parser_used = 0;

// The blocks come from the document pools' memory (xml/pool.h), which on Linux lies in
// regions of huge pages: the parsed tree of a large file is most of the run's memory, and
// faulting it in page by page would cost more than the parse.
void* take(std::size_t size) {
  if (size > parser_room || parser_used > parser_room - size) return nullptr;
  void* block = take_pool_block(block_header + size);
  if (!block) return nullptr;
  std::memcpy(block, &size, sizeof size);
  parser_used += size;
  return static_cast<char*>(block) + block_header;
}

void give_back(void* p) {
  if (!p) return;
  char* block = static_cast<char*>(p) - block_header;
  std::size_t size = 0;
  std::memcpy(&size, block, sizeof size);
  parser_used -= size;
  give_back_pool_block(block);
}

// The parse leaves every text where it is and as it is: entities, line ends and white
// space in attributes are read by decode(). DOCTYPEs, processing instructions and
// declarations are parsed only to be refused; comments are skipped by the parser itself.
constexpr unsigned parse_options = pugi::parse_cdata | pugi::parse_ws_pcdata | pugi::parse_doctype |
                                   pugi::parse_pi | pugi::parse_declaration | pugi::parse_fragment;

bool is_space(unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The first character of s that is not white space, or null.
const char* first_non_space(const char* s) {
  for (; *s; ++s)
    if (!is_space(static_cast<unsigned char>(*s))) return s;
  return nullptr;
}

bool equal_ascii_nocase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// A name or value from the file for a problem's phrase: quoted when it is short printable
// ASCII, which every console shows as it is; otherwise left out.
std::string shown(std::string_view s, const char* open = "\"", const char* close = "\"") {
  if (s.size() > 40) return {};
  for (char c : s)
    if (c < 0x20 || c > 0x7E) return {};
  return std::string(open) + std::string(s) + close;
}

// Whether `chars` are the ASCII text `ascii`.
bool same_ascii(const std::u32string& chars, const char* ascii) {
  std::size_t i = 0;
  for (; ascii[i] != 0; ++i)
    if (i == chars.size() || chars[i] != static_cast<unsigned char>(ascii[i])) return false;
  return i == chars.size();
}

std::string element_phrase(const char* name) {
  const std::string n = shown(name, "<", ">");
  return n.empty() ? "an element" : "an element " + n;
}

std::string attribute_phrase(const char* name) {
  const std::string n = shown(name);
  return n.empty() ? "an attribute" : "an attribute " + n;
}

struct utf8_fault {
  bool ok = true;
  std::size_t at = 0;
};

// The first byte at or after `from` that does not belong to a valid UTF-8 sequence: a
// stray continuation byte, an overlong form, a surrogate, a code point beyond U+10FFFF,
// or a sequence that the file cuts.
utf8_fault check_utf8(const unsigned char* s, std::size_t n, std::size_t from) {
  std::size_t i = from;
  while (i < n) {
    if (n - i >= 8) {
      std::uint64_t w;
      std::memcpy(&w, s + i, 8);
      if ((w & 0x8080808080808080u) == 0) {
        i += 8;
        continue;
      }
    }
    const unsigned char c = s[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t len = 0;
    unsigned char lo = 0x80, hi = 0xBF;  // the range of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    } else {
      return {false, i};
    }
    if (n - i < len || s[i + 1] < lo || s[i + 1] > hi) return {false, i};
    for (std::size_t k = 2; k < len; ++k)
      if ((s[i + k] & 0xC0) != 0x80) return {false, i};
    i += len;
  }
  return {};
}

void put_utf8(char32_t c, char*& out) {
  if (c < 0x80) {
    *out++ = static_cast<char>(c);
  } else if (c < 0x800) {
    *out++ = static_cast<char>(0xC0 | (c >> 6));
    *out++ = static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    *out++ = static_cast<char>(0xE0 | (c >> 12));
    *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (c & 0x3F));
  } else {
    *out++ = static_cast<char>(0xF0 | (c >> 18));
    *out++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (c & 0x3F));
  }
}

// How many lines the n bytes at s end: CR LF, LF and a lone CR each end one.
std::size_t count_line_ends(const char* s, std::size_t n) {
  std::size_t lines = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (s[i] == '\n' || (s[i] == '\r' && (i + 1 == n || s[i + 1] != '\n'))) ++lines;
  }
  return lines;
}

// What an XML declaration at the start of the text says.
struct declaration {
  bool present = false;
  bool well_formed = true;
  bool has_encoding = false;
  std::string encoding;
};

declaration read_declaration(const char* s, std::size_t n) {
  declaration d;
  // The parser takes "<?xml" followed by white space or by "?" for a declaration.
  if (n < 6 || std::memcmp(s, "<?xml", 5) != 0 ||
      (!is_space(static_cast<unsigned char>(s[5])) && s[5] != '?'))
    return d;
  d.present = true;
  std::size_t i = 5;
  for (;;) {
    while (i < n && is_space(static_cast<unsigned char>(s[i]))) ++i;
    if (i + 1 < n && s[i] == '?' && s[i + 1] == '>') return d;
    const std::size_t name_start = i;
    while (i < n && ((s[i] >= 'a' && s[i] <= 'z') || (s[i] >= 'A' && s[i] <= 'Z'))) ++i;
    const std::string_view name(s + name_start, i - name_start);
    while (i < n && is_space(static_cast<unsigned char>(s[i]))) ++i;
    if (name.empty() || i >= n || s[i] != '=') break;
    ++i;
    while (i < n && is_space(static_cast<unsigned char>(s[i]))) ++i;
    if (i >= n || (s[i] != '"' && s[i] != '\'')) break;
    const char quote = s[i++];
    const std::size_t value_start = i;
    while (i < n && s[i] != quote && s[i] != '<' && s[i] != '>') ++i;
    if (i >= n || s[i] != quote) break;
    if (name == "encoding") {
      d.has_encoding = true;
      d.encoding.assign(s + value_start, i - value_start);
    }
    ++i;
  }
  d.well_formed = false;
  return d;
}

std::string parse_error_phrase(pugi::xml_parse_status status) {
  switch (status) {
    case pugi::status_unrecognized_tag: return "the XML is not well-formed: a tag that cannot be read";
    case pugi::status_bad_pi:
      return "the XML is not well-formed: a malformed declaration or processing instruction";
    case pugi::status_bad_comment: return "the XML is not well-formed: a malformed comment";
    case pugi::status_bad_cdata: return "the XML is not well-formed: a malformed CDATA section";
    case pugi::status_bad_doctype: return "the XML is not well-formed: a malformed DOCTYPE";
    case pugi::status_bad_pcdata: return "the XML is not well-formed: malformed text";
    case pugi::status_bad_start_element: return "the XML is not well-formed: a malformed start tag";
    case pugi::status_bad_attribute: return "the XML is not well-formed: a malformed attribute";
    case pugi::status_bad_end_element: return "the XML is not well-formed: a malformed end tag";
    case pugi::status_end_element_mismatch:
      return "the XML is not well-formed: an end tag that does not match its start tag, or one missing";
    case pugi::status_no_document_element: return "the file holds no element";
    default: return "the XML is not well-formed";
  }
}

}  // namespace

struct extracted_xml::state {
  pugi::xml_document doc;
  std::unique_ptr<char[]> buffer;
  std::size_t size = 0;
  std::size_t begin = 0;  // where the text starts, after a byte-order mark
  file_encoding encoding = file_encoding::windows_1252;
  // Where each line after the first starts, as an offset in `buffer`: recorded before the
  // parse, which writes zero bytes over some of the line ends.
  std::vector<std::uint32_t> line_starts;
  pugi::xml_node_struct* root = nullptr;
  bool unmarked = false;           // no byte-order mark and no declaration
  mutable int unmarked_utf8 = -1;  // whether the bytes are also UTF-8; -1 until asked

  // The line of the byte at p: from `hint` on when p lies at or after the line start it
  // names, which it then names for p; nodes in file order thus cost a step or two each.
  std::size_t line_of(const char* p, std::size_t& hint) const;
  std::size_t line_of(const char* p) const {
    std::size_t hint = 0;
    return line_of(p, hint);
  }

  // Records where each line starts; returns the first zero byte, if any.
  const char* record_line_starts();
  bool decode_piece(const char* s, std::size_t n, bool markup, std::u32string& out,
                    problem_list& problems) const;
  bool check_shape(problem_list& problems);
};

const char* extracted_xml::state::record_line_starts() {
  const char* const b = buffer.get();
  const std::size_t n = size;
  line_starts.clear();
  line_starts.reserve(n / 32);
  constexpr std::uint64_t ones = 0x0101010101010101u, highs = 0x8080808080808080u;
  const auto has_zero = [](std::uint64_t w) { return (w - ones) & ~w & highs; };
  std::size_t i = 0;
  for (;;) {
    // Eight bytes at a time while none of them is a zero byte, a CR or a LF.
    while (n - i >= 8) {
      std::uint64_t w;
      std::memcpy(&w, b + i, 8);
      if (has_zero(w) | has_zero(w ^ (ones * '\n')) | has_zero(w ^ (ones * '\r'))) break;
      i += 8;
    }
    if (i == n) return nullptr;
    for (const std::size_t stop = std::min(n, i + 8); i < stop; ++i) {
      const char c = b[i];
      if (c == '\n' || (c == '\r' && (i + 1 == n || b[i + 1] != '\n'))) {
        line_starts.push_back(static_cast<std::uint32_t>(i + 1));
      } else if (c == 0) {
        return b + i;
      }
    }
  }
}

std::size_t extracted_xml::state::line_of(const char* p, std::size_t& hint) const {
  const auto offset = static_cast<std::uint32_t>(p - buffer.get());
  if (hint > line_starts.size() || (hint > 0 && line_starts[hint - 1] > offset)) hint = 0;
  if (hint + 8 < line_starts.size() && line_starts[hint + 8] <= offset) {
    hint = static_cast<std::size_t>(std::upper_bound(line_starts.begin(), line_starts.end(), offset) -
                                    line_starts.begin());
  }
  while (hint < line_starts.size() && line_starts[hint] <= offset) ++hint;
  return hint + 1;
}

namespace {

// The counting functions, installed once for the process before its first document: a
// block must be handed back to the functions that gave it.
bool install_counting() {
  static const bool installed = (pugi::set_memory_management_functions(take, give_back), true);
  return installed;
}

}  // namespace

extracted_xml::extracted_xml() : state_((install_counting(), new state)) {}
extracted_xml::~extracted_xml() = default;

file_encoding extracted_xml::encoding() const { return state_->encoding; }

std::size_t extracted_xml::size() const { return state_->size; }

load_status extracted_xml::load(std::unique_ptr<char[]> data, std::size_t size, problem_list& problems) {
  state& st = *state_;
  st.doc.reset();
  st.root = nullptr;
  st.unmarked = false;
  st.unmarked_utf8 = -1;
  st.buffer = std::move(data);
  st.size = size;
  const std::size_t room = pool_room();
  if (size > room || size > std::numeric_limits<std::uint32_t>::max()) return load_status::out_of_memory;
  const auto refuse = [&problems](std::size_t line, std::string what) {
    problems.add({line, std::move(what)});
    return load_status::refused;
  };

  const auto* u = reinterpret_cast<const unsigned char*>(st.buffer.get());
  std::size_t& begin = st.begin;
  begin = 0;
  enum class mark { none, utf8, utf16 } bom = mark::none;
  if (size >= 3 && u[0] == 0xEF && u[1] == 0xBB && u[2] == 0xBF) {
    bom = mark::utf8;
    begin = 3;
  } else if (size >= 2 && ((u[0] == 0xFF && u[1] == 0xFE) || (u[0] == 0xFE && u[1] == 0xFF))) {
    bom = mark::utf16;
    const bool little = u[0] == 0xFF;
    const std::size_t units = (size - 2) / 2;
    if (units > (room - size) / 3) return load_status::out_of_memory;
    std::unique_ptr<char[]> utf8(new char[units * 3 + 1]);
    char* out = utf8.get();
    const auto unit_at = [u, little](std::size_t i) {
      const unsigned a = u[2 + 2 * i], b = u[3 + 2 * i];
      return static_cast<char32_t>(little ? a | b << 8 : b | a << 8);
    };
    for (std::size_t i = 0; i < units; ++i) {
      char32_t c = unit_at(i);
      if (c >= 0xD800 && c <= 0xDFFF) {
        const char32_t next = i + 1 < units ? unit_at(i + 1) : 0;
        if (c >= 0xDC00 || next < 0xDC00 || next > 0xDFFF) {
          return refuse(count_line_ends(utf8.get(), static_cast<std::size_t>(out - utf8.get())) + 1,
                        "a UTF-16 surrogate without its pair");
        }
        c = 0x10000 + ((c - 0xD800) << 10) + (next - 0xDC00);
        ++i;
      }
      put_utf8(c, out);
    }
    if ((size - 2) % 2 != 0) {
      return refuse(count_line_ends(utf8.get(), static_cast<std::size_t>(out - utf8.get())) + 1,
                    "the file ends inside a UTF-16 character (an odd number of bytes)");
    }
    st.size = static_cast<std::size_t>(out - utf8.get());
    st.buffer = std::move(utf8);
    u = reinterpret_cast<const unsigned char*>(st.buffer.get());
  }
  char* const buf = st.buffer.get();
  const std::size_t n = st.size;

  const declaration decl = read_declaration(buf + begin, n - begin);
  if (!decl.well_formed) return refuse(1, "a malformed XML declaration");
  if (decl.has_encoding) {
    const std::string& e = decl.encoding;
    const bool names_utf8 = equal_ascii_nocase(e, "UTF-8");
    const bool names_1252 = equal_ascii_nocase(e, "windows-1252") || equal_ascii_nocase(e, "ISO-8859-1");
    const bool names_utf16 = equal_ascii_nocase(e, "UTF-16");
    if (!names_utf8 && !names_1252 && !names_utf16) {
      const std::string name = shown(e);
      return refuse(1, "the encoding " + (name.empty() ? std::string("named") : name) +
                           " (the XML is read as UTF-8, UTF-16, windows-1252 or ISO-8859-1)");
    }
    if (bom == mark::utf8 && !names_utf8)
      return refuse(1, "a UTF-8 byte-order mark, but a declaration naming " + shown(e));
    if (bom == mark::utf16 && !names_utf16)
      return refuse(1, "a UTF-16 byte-order mark, but a declaration naming " + shown(e));
    if (bom == mark::none && names_utf16)
      return refuse(1, "a declaration naming \"UTF-16\", but no UTF-16 byte-order mark");
    st.encoding = names_1252   ? file_encoding::windows_1252
                  : names_utf8 ? file_encoding::utf8
                               : file_encoding::utf16;
  } else if (bom == mark::none) {
    st.encoding = decl.present ? file_encoding::utf8 : file_encoding::windows_1252;
    st.unmarked = !decl.present;
  } else {
    st.encoding = bom == mark::utf8 ? file_encoding::utf8 : file_encoding::utf16;
  }

  if (const char* zero = st.record_line_starts())
    return refuse(st.line_of(zero), "a zero byte, which XML does not allow");
  if (st.encoding == file_encoding::utf8) {
    const utf8_fault f = check_utf8(u, n, begin);
    if (!f.ok) return refuse(st.line_of(buf + f.at), "bytes that are not valid UTF-8");
  }

  // The whole text goes to the parser, which skips a UTF-8 byte-order mark itself, so that
  // a second one is text before the root. The in-place parse takes the buffer's last byte
  // for its own end mark: in a well-formed file that byte is a tag's '>' or white space
  // after the root, and anything else there would be lost text outside the root.
  const unsigned char last = n > 0 ? u[n - 1] : ' ';
  parser_room = room - n;
  const pugi::xml_parse_result result =
      st.doc.load_buffer_inplace(buf, n, parse_options, pugi::encoding_utf8);
  if (result.status == pugi::status_out_of_memory) {
    st.doc.reset();
    return load_status::out_of_memory;
  }
  if (!result) {
    const std::size_t at = std::min(static_cast<std::size_t>(result.offset), n);
    const std::size_t line = st.line_of(buf + at);
    st.doc.reset();
    return refuse(line, parse_error_phrase(result.status));
  }
  if (last != '>' && !is_space(last)) {
    st.doc.reset();
    return refuse(st.line_of(buf + n - 1), "text outside the root element");
  }
  if (!st.check_shape(problems)) {
    st.doc.reset();
    st.root = nullptr;
    return load_status::refused;
  }
  return load_status::ok;
}

// Every node of the tree against what the extractor writes, in one pass over its four
// levels (the document, the root, the tables, the strings) without descending further,
// so that no nesting can reach the stack.
bool extracted_xml::state::check_shape(problem_list& problems) {
  std::size_t found = 0;
  const auto add = [&](const char* at, std::string what) {
    problems.add({line_of(at), std::move(what)});
    ++found;
  };
  // A node that only a text may hold, or that none may: what is wrong with it, if it is
  // not white space or a comment.
  const auto other_node = [&](pugi::xml_node node, const char* where) {
    switch (node.type()) {
      case pugi::node_pcdata:
      case pugi::node_cdata:
        if (const char* c = first_non_space(node.value())) add(c, std::string("text ") + where);
        break;
      case pugi::node_comment: break;
      case pugi::node_pi:
        add(node.name(), "a processing instruction, which the extractor does not write");
        break;
      case pugi::node_declaration:
        add(node.name(), "an XML declaration that is not at the start of the file");
        break;
      case pugi::node_doctype: add(node.value(), "a DOCTYPE, which is not accepted"); break;
      default: add(node.name(), "a node that the extractor does not write"); break;
    }
  };
  // The attributes of `element`: exactly one, named `name`; none holds a '<'.
  const auto one_attribute = [&](pugi::xml_node element, const char* name) {
    pugi::xml_attribute first = element.first_attribute();
    for (pugi::xml_attribute a = first; a; a = a.next_attribute()) {
      if (std::strchr(a.value(), '<'))
        add(a.value(), "a '<' in an attribute value, which XML does not allow");
      if (a != first) {
        add(a.name(), attribute_phrase(a.name()) + " after the first one of <" + element.name() + ">");
      } else if (std::strcmp(a.name(), name) != 0) {
        add(a.name(), attribute_phrase(a.name()) + " where the extractor writes \"" + name + "\"");
      }
    }
    if (!first)
      add(element.name(), std::string("<") + element.name() + "> without its attribute \"" + name + "\"");
  };

  pugi::xml_node top;
  for (pugi::xml_node node = doc.first_child(); node; node = node.next_sibling()) {
    if (node.type() == pugi::node_element) {
      if (top) {
        add(node.name(), "a second root element");
      } else {
        top = node;
      }
    } else if (node.type() == pugi::node_declaration && node == doc.first_child() &&
               static_cast<std::size_t>(node.name() - buffer.get()) == begin + 2) {
      // the declaration at the start, after a UTF-8 byte-order mark if there is one
    } else {
      other_node(node, "outside the root element");
    }
  }
  if (!top) {
    problems.add({1, "the file holds no element"});
    return false;
  }
  if (std::strcmp(top.name(), names::root) != 0) {
    add(top.name(), "the root " + element_phrase(top.name()) + " where the extractor writes <xml>");
    return false;
  }
  one_attribute(top, names::game);
  if (pugi::xml_attribute game = top.first_attribute(); game && std::strcmp(game.name(), names::game) == 0) {
    std::u32string value;
    problem_list unused;
    if (!decode_piece(game.value(), std::strlen(game.value()), true, value, unused) ||
        !same_ascii(value, names::game_name))
      add(game.value(), "a game other than \"Vesk\"");
  }

  for (pugi::xml_node sub = top.first_child(); sub; sub = sub.next_sibling()) {
    if (sub.type() != pugi::node_element) {
      other_node(sub, "outside the sub elements");
      continue;
    }
    if (std::strcmp(sub.name(), names::sub) != 0) {
      add(sub.name(), element_phrase(sub.name()) + " where the extractor writes <sub>");
      continue;
    }
    one_attribute(sub, names::id);
    for (pugi::xml_node string = sub.first_child(); string; string = string.next_sibling()) {
      if (string.type() != pugi::node_element) {
        other_node(string, "outside the string elements");
        continue;
      }
      if (std::strcmp(string.name(), names::string) != 0) {
        add(string.name(), element_phrase(string.name()) + " where the extractor writes <string>");
        continue;
      }
      one_attribute(string, names::id);
      for (pugi::xml_node piece = string.first_child(); piece; piece = piece.next_sibling()) {
        switch (piece.type()) {
          case pugi::node_pcdata:
          case pugi::node_cdata:
          case pugi::node_comment: break;
          case pugi::node_element:
            add(piece.name(), element_phrase(piece.name()) + " inside a string");
            break;
          default: other_node(piece, "inside a string"); break;
        }
      }
    }
  }
  if (found > 0) return false;
  root = top.internal_object();
  return true;
}

// The characters of the n bytes at s: line ends as the extractor writes them, and with
// `markup` (text and attribute values, not CDATA) the five entities and character
// references, refusing any other '&' and the "]]>" that XML keeps for CDATA's end.
bool extracted_xml::state::decode_piece(const char* s, std::size_t n, bool markup, std::u32string& out,
                                        problem_list& problems) const {
  // Bytes that need a look beyond themselves: '&' and '>' in markup, CR, and in UTF-8 a
  // sequence's first byte.
  struct tables {
    char32_t chars[256];
    bool special[2][2][256];  // [utf8][markup][byte]
    tables() {
      for (int b = 0; b < 256; ++b) {
        chars[b] = charset::windows_1252_char(static_cast<unsigned char>(b));
        for (int m = 0; m < 2; ++m) {
          for (int x = 0; x < 2; ++x) {
            special[x][m][b] = b == '\r' || (m && (b == '&' || b == '>')) || (x && b >= 0x80);
          }
        }
      }
    }
  };
  static const tables t;
  const bool utf8 = encoding != file_encoding::windows_1252;
  const bool* const special = t.special[utf8][markup];

  const std::size_t start = out.size();
  out.resize(start + n);
  char32_t* o = &out[start];
  const auto* p = reinterpret_cast<const unsigned char*>(s);
  const unsigned char* const end = p + n;
  const auto fail = [&](const unsigned char* at, std::string what) {
    problems.add({line_of(reinterpret_cast<const char*>(at)), std::move(what)});
    out.resize(start);
    return false;
  };
  const char32_t* const chars = t.chars;
  while (p < end) {
    // The run of bytes that stand for themselves, most of every text.
    const unsigned char* run = p;
    while (run < end && !special[*run]) ++run;
    for (; p < run; ++p) *o++ = chars[*p];
    if (p == end) break;
    const unsigned char c = *p;
    if (c == '\r') {
      if (p + 1 < end && p[1] == '\n') {
        *o++ = U'\n';
        p += 2;
      } else {
        *o++ = U'\r';
        ++p;
      }
    } else if (c == '>') {
      if (p - reinterpret_cast<const unsigned char*>(s) >= 2 && p[-1] == ']' && p[-2] == ']')
        return fail(p, "\"]]>\" outside a CDATA section, which XML does not allow");
      *o++ = U'>';
      ++p;
    } else if (c == '&') {
      const unsigned char* q = p + 1;
      while (q < end && *q != ';' && *q != '&' && q - p <= 40) ++q;
      if (q >= end || *q != ';') return fail(p, "an '&' that starts no entity or character reference");
      const std::string_view ref(reinterpret_cast<const char*>(p + 1), static_cast<std::size_t>(q - p - 1));
      char32_t v = 0;
      if (ref == "amp") {
        v = U'&';
      } else if (ref == "lt") {
        v = U'<';
      } else if (ref == "gt") {
        v = U'>';
      } else if (ref == "quot") {
        v = U'"';
      } else if (ref == "apos") {
        v = U'\'';
      } else if (!ref.empty() && ref[0] == '#') {
        const bool hex = ref.size() > 1 && ref[1] == 'x';
        const std::string_view digits = ref.substr(hex ? 2 : 1);
        bool good = !digits.empty();
        std::uint32_t value = 0;
        for (char d : digits) {
          unsigned k;
          if (d >= '0' && d <= '9') {
            k = static_cast<unsigned>(d - '0');
          } else if (hex && d >= 'a' && d <= 'f') {
            k = static_cast<unsigned>(d - 'a' + 10);
          } else if (hex && d >= 'A' && d <= 'F') {
            k = static_cast<unsigned>(d - 'A' + 10);
          } else {
            good = false;
            break;
          }
          value = std::min<std::uint32_t>(value * (hex ? 16 : 10) + k, 0x110000);
        }
        const std::string name = shown("&" + std::string(ref) + ";");
        if (!good) return fail(p, "a malformed character reference" + (name.empty() ? "" : " " + name));
        if (value == 0) return fail(p, "a reference to the zero character " + name);
        if (value >= 0xD800 && value <= 0xDFFF) return fail(p, "a reference to a surrogate " + name);
        if (value > 0x10FFFF) return fail(p, "a reference beyond Unicode " + name);
        v = value;
      } else {
        const std::string name = shown("&" + std::string(ref) + ";");
        return fail(p, "an undefined entity" + (name.empty() ? "" : " " + name));
      }
      *o++ = v;
      p = q + 1;
    } else {  // the first byte of a UTF-8 sequence, checked by load()
      const std::size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
      if (static_cast<std::size_t>(end - p) < len) return fail(p, "bytes that are not valid UTF-8");
      char32_t v = c & (0x7F >> len);
      for (std::size_t k = 1; k < len; ++k) v = v << 6 | (p[k] & 0x3F);
      *o++ = v;
      p += len;
    }
  }
  out.resize(static_cast<std::size_t>(o - out.data()));
  return true;
}

bool extracted_xml::decode(const text& t, std::u32string& out, problem_list& problems) const {
  out.clear();
  if (!t.node_) return true;
  if (t.attribute_) {
    pugi::xml_attribute a(static_cast<pugi::xml_attribute_struct*>(const_cast<void*>(t.node_)));
    const char* v = a.value();
    return state_->decode_piece(v, std::strlen(v), true, out, problems);
  }
  pugi::xml_node element(static_cast<pugi::xml_node_struct*>(const_cast<void*>(t.node_)));
  for (pugi::xml_node piece = element.first_child(); piece; piece = piece.next_sibling()) {
    const pugi::xml_node_type type = piece.type();
    if (type != pugi::node_pcdata && type != pugi::node_cdata) continue;
    const char* v = piece.value();
    if (!state_->decode_piece(v, std::strlen(v), type == pugi::node_pcdata, out, problems)) return false;
  }
  return true;
}

namespace {

// The bytes that the extractor does not write as they are, which are 1: the five it writes
// as references and LF, which it writes as CR LF; and in a UTF-8 file (from_utf8), where
// they stand for more than themselves, the bytes above 0x7F, which are 2.
struct marked_bytes {
  unsigned char kind[256] = {};
  constexpr explicit marked_bytes(bool from_utf8) {
    for (unsigned char c : {'&', '<', '>', '"', '\'', '\n'}) kind[c] = 1;
    if (from_utf8)
      for (int c = 0x80; c < 256; ++c) kind[c] = 2;
  }
};
constexpr marked_bytes marked_in_bytes(false);
constexpr marked_bytes marked_in_utf8(true);

const char* written_form(unsigned char c) {
  switch (c) {
    case '&': return "&amp;";
    case '<': return "&lt;";
    case '>': return "&gt;";
    case '"': return "&quot;";
    case '\'': return "&apos;";
    default: return "\r\n";
  }
}

}  // namespace

bool extracted_xml::written_as(const text& t, const char* bytes, std::size_t n, std::size_t stride) const {
  const char* v = "";
  if (t.node_ && t.attribute_) {
    v = pugi::xml_attribute(static_cast<pugi::xml_attribute_struct*>(const_cast<void*>(t.node_))).value();
  } else if (t.node_) {
    const pugi::xml_node element(static_cast<pugi::xml_node_struct*>(const_cast<void*>(t.node_)));
    const pugi::xml_node piece = element.first_child();
    if (piece && (piece.type() != pugi::node_pcdata || piece.next_sibling())) return false;
    if (piece) v = piece.value();
  }
  // In an attribute the extractor's quoting depends on the value, so its marked bytes are
  // left to decode.
  const unsigned char* const marked =
      state_->encoding == file_encoding::windows_1252 ? marked_in_bytes.kind : marked_in_utf8.kind;
  const auto* p = reinterpret_cast<const unsigned char*>(v);
  const auto* b = reinterpret_cast<const unsigned char*>(bytes);
  for (const unsigned char* const end = b + n * stride; b != end; b += stride) {
    const unsigned char c = *b;
    if (marked[c] == 0) {
      if (*p++ != c) return false;
      continue;
    }
    if (marked[c] == 2 || (t.attribute_ && c != '\n')) return false;
    for (const char* w = written_form(c); *w; ++w, ++p)
      if (*p != static_cast<unsigned char>(*w)) return false;
  }
  return *p == 0;
}

bool extracted_xml::unmarked_utf8() const {
  const state& st = *state_;
  if (st.unmarked_utf8 < 0) {
    // The parse has written zero bytes over some markup (a '<', a quotation mark, white
    // space), never over a byte above 0x7F, so the file's sequences are as they were.
    const auto* u = reinterpret_cast<const unsigned char*>(st.buffer.get());
    bool multi_byte = false;
    for (std::size_t i = 0; i < st.size && !multi_byte; ++i) multi_byte = u[i] >= 0x80;
    st.unmarked_utf8 = st.unmarked && multi_byte && check_utf8(u, st.size, 0).ok;
  }
  return st.unmarked_utf8 == 1;
}

bool extracted_xml::holds_high_bytes(const text& t) const {
  const auto high = [](const char* v) {
    for (; *v; ++v)
      if (static_cast<unsigned char>(*v) >= 0x80) return true;
    return false;
  };
  if (!t.node_) return false;
  if (t.attribute_)
    return high(
        pugi::xml_attribute(static_cast<pugi::xml_attribute_struct*>(const_cast<void*>(t.node_))).value());
  const pugi::xml_node element(static_cast<pugi::xml_node_struct*>(const_cast<void*>(t.node_)));
  for (pugi::xml_node piece = element.first_child(); piece; piece = piece.next_sibling())
    if ((piece.type() == pugi::node_pcdata || piece.type() == pugi::node_cdata) && high(piece.value()))
      return true;
  return false;
}

extracted_xml::cursor extracted_xml::tables() const {
  cursor c;
  c.owner_ = state_.get();
  c.table_ = state_->root;
  return c;
}

namespace {

pugi::xml_node next_element(pugi::xml_node node) {
  while (node && node.type() != pugi::node_element) node = node.next_sibling();
  return node;
}

}  // namespace

bool extracted_xml::cursor::next_table(table_item& table) {
  pugi::xml_node node(static_cast<pugi::xml_node_struct*>(const_cast<void*>(table_)));
  if (!node) return false;
  node = next_element(started_ ? node.next_sibling() : node.first_child());
  started_ = true;
  table_ = node.internal_object();
  string_ = nullptr;
  strings_started_ = false;
  if (!node) return false;
  table.name.node_ = node.first_attribute().internal_object();
  table.name.attribute_ = true;
  table.line = owner_->line_of(node.name(), line_hint_);
  return true;
}

bool extracted_xml::cursor::next_string(string_item& string) {
  pugi::xml_node table(static_cast<pugi::xml_node_struct*>(const_cast<void*>(table_)));
  if (!started_ || !table) return false;
  pugi::xml_node node(static_cast<pugi::xml_node_struct*>(const_cast<void*>(string_)));
  if (strings_started_ && !node) return false;
  node = next_element(strings_started_ ? node.next_sibling() : table.first_child());
  strings_started_ = true;
  string_ = node.internal_object();
  if (!node) return false;
  string.id.node_ = node.first_attribute().internal_object();
  string.id.attribute_ = true;
  string.content.node_ = node.internal_object();
  string.content.attribute_ = false;
  string.line = owner_->line_of(node.name(), line_hint_);
  return true;
}

}  // namespace xml
