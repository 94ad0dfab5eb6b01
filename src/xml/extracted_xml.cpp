// The reader of the extractor's XML: the load as the steps it takes (the encoding from the
// first bytes and the declaration, a check of every byte before the parse, pugixml's
// in-place parse without any conversion of its own, the tree's shape), the line of a byte,
// and the cursor over the tables and strings. The encoding is read in xml_encoding.cpp,
// the declaration in declaration.cpp, the shape in tree_shape.cpp, the texts in
// text_decoding.cpp.
#include "xml/extracted_xml.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string_view>

#include "pugixml.hpp"
#include "xml/pool_blocks.h"
#include "xml/reader_state.h"
#include "xml/xml_encoding.h"

namespace xml {
namespace {

// The parse leaves every text where it is and as it is: entities, line ends and white
// space in attributes are read by decode(). DOCTYPEs, processing instructions and
// declarations other than the first are parsed only to be refused; comments, only to be
// checked for the "--" that XML does not allow in them (the parser itself ends a comment
// at the first "-->").
constexpr unsigned parse_options = pugi::parse_cdata | pugi::parse_ws_pcdata | pugi::parse_doctype |
                                   pugi::parse_pi | pugi::parse_declaration | pugi::parse_comments |
                                   pugi::parse_fragment;

// White space between tags is kept as a node only where it is a string's whole text, when
// the file holds no "<!": no comment or CDATA section can then stand beside the white space
// in a string (and an element or a processing instruction there is refused, with or without
// it), so nothing of a text is lost, and the tree has no node for the line end and indent
// between two strings, which in the extractor's layout are as many as its strings.
constexpr unsigned parse_options_without_markup_declarations =
    (parse_options & ~pugi::parse_ws_pcdata) | pugi::parse_ws_pcdata_single;

// Whether the n bytes at s hold "<!": a comment, a CDATA section or a DOCTYPE.
bool holds_markup_declaration(const char* s, std::size_t n) {
  for (const char* p = s;
       (p = static_cast<const char*>(std::memchr(p, '!', n - static_cast<std::size_t>(p - s)))); ++p)
    if (p > s && p[-1] == '<') return true;
  return false;
}

// Whether the '>' that ends the n bytes at s can end the last tag or comment of a file
// whose shape is the extractor's: the root's end tag ("</xml" and white space), an empty
// root ("/>"), a comment ("-->"). Any other byte before it would be text, which the shape
// check refuses; a second '>' is not.
bool ends_tag_or_comment(const char* s, std::size_t n) {
  if (n < 3) return false;
  if (s[n - 2] == '/' || (s[n - 2] == '-' && s[n - 3] == '-')) return true;
  std::size_t i = n - 1;
  while (i > 0 && is_space(static_cast<unsigned char>(s[i - 1]))) --i;
  const std::size_t name_end = i;
  while (i > 0 && s[i - 1] != '<' && s[i - 1] != '/' && s[i - 1] != '>' &&
         !is_space(static_cast<unsigned char>(s[i - 1])))
    --i;
  return i < name_end && i >= 2 && s[i - 1] == '/' && s[i - 2] == '<';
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

std::string shown(std::string_view s, const char* open, const char* close) {
  if (s.size() > 40) return {};
  for (char c : s)
    if (c < 0x20 || c > 0x7E) return {};
  return std::string(open) + std::string(s) + close;
}

std::size_t count_line_ends(const char* s, std::size_t n) {
  std::size_t lines = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (s[i] == '\n' || (s[i] == '\r' && (i + 1 == n || s[i + 1] != '\n'))) ++lines;
  }
  return lines;
}

const char* extracted_xml::state::record_line_starts() {
  const char* const b = buffer.get();
  const std::size_t n = size;
  line_starts.clear();
  // Room for a line every 32 bytes, which on a 64-bit system is only address space until it
  // is written; a 32-bit process, whose address space the file and the tree need, lets the
  // table grow as the lines come.
  if (sizeof(void*) >= 8) line_starts.reserve(n / 32);
  // The first zero byte, up to which the lines are recorded (for its line); then each LF, and
  // each CR that no LF follows, found by the C library's search, which passes over the bytes
  // between line ends many at a time.
  const auto* zero = static_cast<const char*>(std::memchr(b, 0, n));
  const char* const end = zero ? zero : b + n;
  const auto next = [end](const char* from, char c) {
    return from < end ? static_cast<const char*>(std::memchr(from, c, static_cast<std::size_t>(end - from)))
                      : nullptr;
  };
  const char* lf = next(b, '\n');
  const char* cr = next(b, '\r');
  while (lf || cr) {
    if (cr && (!lf || cr < lf)) {
      if (cr + 1 == b + n || cr[1] != '\n') line_starts.push_back(static_cast<std::uint32_t>(cr + 1 - b));
      cr = next(cr + 1, '\r');
    } else {
      line_starts.push_back(static_cast<std::uint32_t>(lf + 1 - b));
      lf = next(lf + 1, '\n');
    }
  }
  return zero;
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

// pugixml takes its blocks from the document pools (xml/pool_blocks.h), which count them
// against the ceiling and carry their size, and on Linux lie in regions of huge pages: the
// parsed tree of a large file is most of the run's memory, and faulting it in page by page
// would cost more than the parse. Installed once for the process before its first
// document: a block must be handed back to the functions that gave it.
bool install_pool_blocks() {
  static const bool installed =
      (pugi::set_memory_management_functions(take_pool_block, give_back_pool_block), true);
  return installed;
}

}  // namespace

extracted_xml::extracted_xml() : state_((install_pool_blocks(), new state)) {}
extracted_xml::~extracted_xml() = default;

file_encoding extracted_xml::encoding() const { return state_->encoding; }

std::size_t extracted_xml::size() const { return state_->size; }

load_status extracted_xml::load(std::unique_ptr<char[]> data, std::size_t size,
                                report::problem_list& problems) {
  state& st = *state_;
  st.doc.reset();
  st.root = nullptr;
  st.unmarked = false;
  st.unmarked_utf8 = -1;
  st.buffer = std::move(data);
  st.size = size;
  const std::size_t room = pool_room();
  if (size > room || size > std::numeric_limits<std::uint32_t>::max()) return load_status::out_of_memory;

  const byte_order_mark bom =
      byte_order_mark_of(reinterpret_cast<const unsigned char*>(st.buffer.get()), size);
  st.begin = bom == byte_order_mark::utf8 ? 3 : 0;
  if (bom == byte_order_mark::utf16) {
    if (const load_status s = utf16_to_utf8(st.buffer, st.size, room, problems); s != load_status::ok)
      return s;
  } else if (bom == byte_order_mark::none) {
    if (const std::size_t line =
            utf16_without_mark(reinterpret_cast<const unsigned char*>(st.buffer.get()), size)) {
      problems.add({line, "UTF-16 without a byte-order mark: save it with one"});
      return load_status::refused;
    }
  }
  std::string declared;
  if (!st.read_encoding(bom, declared, problems)) return load_status::refused;
  if (const char* zero = st.record_line_starts()) {
    problems.add({st.line_of(zero), "a zero byte, which XML does not allow"});
    return load_status::refused;
  }
  if (!st.check_encoded_bytes(declared, problems)) return load_status::refused;
  return st.parse(problems);
}

load_status extracted_xml::state::parse(report::problem_list& problems) {
  char* const buf = buffer.get();
  const std::size_t n = size;
  // The whole text goes to the parser, which skips a UTF-8 byte-order mark itself, so that
  // a second one is text before the root. The in-place parse takes the buffer's last byte
  // for its own end mark: in a well-formed file that byte is a tag's '>' or white space
  // after the root, and anything else there, a '>' after the last tag among it, would be
  // lost text outside the root.
  const unsigned char last = n > 0 ? static_cast<unsigned char>(buf[n - 1]) : ' ';
  const bool last_is_text = !is_space(last) && (last != '>' || !ends_tag_or_comment(buf + begin, n - begin));
  // The tree points into the file's bytes, which the parser's blocks leave room for.
  if (!take_pool_room(n)) return load_status::out_of_memory;
  const unsigned options =
      holds_markup_declaration(buf, n) ? parse_options : parse_options_without_markup_declarations;
  const pugi::xml_parse_result result = doc.load_buffer_inplace(buf, n, options, pugi::encoding_utf8);
  give_back_pool_room(n);
  if (result.status == pugi::status_out_of_memory) {
    doc.reset();
    return load_status::out_of_memory;
  }
  if (!result) {
    const std::size_t at = std::min(static_cast<std::size_t>(result.offset), n);
    const std::size_t line = line_of(buf + at);
    doc.reset();
    problems.add({line, parse_error_phrase(result.status)});
    return load_status::refused;
  }
  // A stray last byte is told after the shape, which may say better what it ends.
  bool taken = check_shape(problems);
  if (taken && last_is_text) {
    problems.add({line_of(buf + n - 1), "text outside the root element"});
    taken = false;
  }
  if (!taken) {
    doc.reset();
    root = nullptr;
    return load_status::refused;
  }
  return load_status::ok;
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
