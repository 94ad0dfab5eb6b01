// The texts of the extractor's XML as the parse left them: their characters decoded when
// asked for (line ends, entities, character references, UTF-8), and the quick looks that
// spare the decoding (the extractor's own form of some bytes, bytes above 0x7F).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "charset/windows_1252.h"
#include "xml/reader_state.h"
#include "xml/xml_encoding.h"

namespace xml {
namespace {

// Bytes that need a look beyond themselves: '&' and '>' in markup, CR, and in UTF-8 a
// sequence's first byte.
struct decode_tables {
  char32_t chars[256];
  bool special[2][2][256];  // [utf8][markup][byte]
  decode_tables() {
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

// The ';' that ends the reference whose '&' is at p, or `end` when there is none. It is
// looked for within a few bytes of its start, so that a long text of '&' costs no more
// than its length; the leading zeros of a character reference, which any number may be,
// are passed first.
const unsigned char* reference_end(const unsigned char* p, const unsigned char* end) {
  const unsigned char* q = p + 1;
  if (q < end && *q == '#') {
    ++q;
    if (q < end && *q == 'x') ++q;
    while (q < end && *q == '0') ++q;
  }
  for (const unsigned char* const stop = q + std::min<std::ptrdiff_t>(end - q, 40);
       q < stop && *q != ';' && *q != '&';)
    ++q;
  return q < end && *q == ';' ? q : end;
}

// The code point of a character reference's `digits` (hexadecimal with `hex`), held at
// 0x110000 once it passes Unicode; false at a byte that is not one of its digits or when
// there are none.
bool char_reference_value(std::string_view digits, bool hex, std::uint32_t& value) {
  value = 0;
  if (digits.empty()) return false;
  for (char d : digits) {
    unsigned k;
    if (d >= '0' && d <= '9') {
      k = static_cast<unsigned>(d - '0');
    } else if (hex && d >= 'a' && d <= 'f') {
      k = static_cast<unsigned>(d - 'a' + 10);
    } else if (hex && d >= 'A' && d <= 'F') {
      k = static_cast<unsigned>(d - 'A' + 10);
    } else {
      return false;
    }
    value = std::min<std::uint32_t>(value * (hex ? 16 : 10) + k, 0x110000);
  }
  return true;
}

// The character that the reference `ref`, the bytes between its '&' and its ';', stands
// for: one of the five entities or a character reference. False, with what is wrong in
// `fault`, for an undefined entity and for a character reference that is malformed or
// names a character that XML does not allow.
bool referenced_char(std::string_view ref, char32_t& c, std::string& fault) {
  if (ref == "amp") {
    c = U'&';
  } else if (ref == "lt") {
    c = U'<';
  } else if (ref == "gt") {
    c = U'>';
  } else if (ref == "quot") {
    c = U'"';
  } else if (ref == "apos") {
    c = U'\'';
  } else if (!ref.empty() && ref[0] == '#') {
    const bool hex = ref.size() > 1 && ref[1] == 'x';
    std::uint32_t value = 0;
    const bool good = char_reference_value(ref.substr(hex ? 2 : 1), hex, value);
    std::string name = shown("&" + std::string(ref) + ";");
    if (!name.empty()) name.insert(0, " ");
    if (!good) {
      fault = "a malformed character reference" + name;
    } else if (value == 0) {
      fault = "a reference to the zero character" + name;
    } else if (value >= 0xD800 && value <= 0xDFFF) {
      fault = "a reference to a surrogate" + name;
    } else if (value > 0x10FFFF) {
      fault = "a reference beyond Unicode" + name;
    } else if (value >= 0xFFFE && value <= 0xFFFF) {
      fault = "a reference to U+" + std::string(value == 0xFFFE ? "FFFE" : "FFFF") + name +
              ", a character that XML does not allow";
    } else {
      c = value;
      return true;
    }
    return false;
  } else {
    const std::string name = shown("&" + std::string(ref) + ";");
    fault = "an undefined entity" + (name.empty() ? "" : " " + name);
    return false;
  }
  return true;
}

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

namespace {

// The characters of a piece gathered a few hundred at a time and handed on together, so that
// a text of any length takes no more room than that on its way to the sink.
}  // namespace

void char_sink::put_bytes(const unsigned char* bytes, std::size_t n) {
  static const decode_tables t;
  char32_t chars[most_at_once];
  while (n > 0) {
    const std::size_t k = std::min(n, most_at_once);
    for (std::size_t i = 0; i < k; ++i) chars[i] = t.chars[bytes[i]];
    put(chars, k);
    bytes += k;
    n -= k;
  }
}

namespace {

class char_buffer {
 public:
  static constexpr std::size_t room = char_sink::most_at_once;

  explicit char_buffer(char_sink& sink) : sink_(sink) {}
  void put(char32_t c) {
    if (used_ == room) flush();
    chars_[used_++] = c;
  }
  void flush() {
    if (used_ > 0) sink_.put(chars_, used_);
    used_ = 0;
  }
  // Bytes that stand for themselves, after the characters gathered so far.
  void put_bytes(const unsigned char* bytes, std::size_t n) {
    flush();
    sink_.put_bytes(bytes, n);
  }

 private:
  char_sink& sink_;
  char32_t chars_[room];
  std::size_t used_ = 0;
};

// A sink that appends the characters to a string.
class string_sink : public char_sink {
 public:
  explicit string_sink(std::u32string& out) : out_(out) {}
  void put(const char32_t* chars, std::size_t n) override { out_.append(chars, n); }

 private:
  std::u32string& out_;
};

}  // namespace

// The characters of the n bytes at s: line ends as the extractor writes them, and with
// `markup` (text and attribute values, not CDATA) the five entities and character
// references, refusing any other '&' and the "]]>" that XML keeps for CDATA's end.
bool extracted_xml::state::decode_piece(const char* s, std::size_t n, bool markup, char_sink& sink,
                                        report::problem_list& problems, std::size_t from) const {
  static const decode_tables t;
  const bool utf8 = encoding != file_encoding::windows_1252;
  const bool* const special = t.special[utf8][markup];

  char_buffer out(sink);
  const auto* p = reinterpret_cast<const unsigned char*>(s) + from;
  const unsigned char* const end = reinterpret_cast<const unsigned char*>(s) + n;
  const auto fail = [&](const unsigned char* at, std::string what) {
    problems.add({line_of(reinterpret_cast<const char*>(at)), std::move(what)});
    return false;
  };
  while (p < end) {
    // The run of bytes that stand for themselves, most of every text.
    const unsigned char* run = p;
    while (run < end && !special[*run]) ++run;
    if (p < run) {
      out.put_bytes(p, static_cast<std::size_t>(run - p));
      p = run;
    }
    if (p == end) break;
    const unsigned char c = *p;
    if (c == '\r') {
      if (p + 1 < end && p[1] == '\n') {
        out.put(U'\n');
        p += 2;
      } else {
        out.put(U'\r');
        ++p;
      }
    } else if (c == '>') {
      if (p - reinterpret_cast<const unsigned char*>(s) >= 2 && p[-1] == ']' && p[-2] == ']')
        return fail(p, "\"]]>\" outside a CDATA section, which XML does not allow");
      out.put(U'>');
      ++p;
    } else if (c == '&') {
      const unsigned char* const q = reference_end(p, end);
      if (q == end) return fail(p, "an '&' that starts no entity or character reference");
      std::string fault;
      char32_t v = 0;
      if (!referenced_char(
              std::string_view(reinterpret_cast<const char*>(p + 1), static_cast<std::size_t>(q - p - 1)), v,
              fault))
        return fail(p, std::move(fault));
      out.put(v);
      p = q + 1;
    } else {  // the first byte of a UTF-8 sequence, checked by load()
      const std::size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
      if (static_cast<std::size_t>(end - p) < len) return fail(p, "bytes that are not valid UTF-8");
      char32_t v = c & (0x7F >> len);
      for (std::size_t k = 1; k < len; ++k) v = v << 6 | (p[k] & 0x3F);
      out.put(v);
      p += len;
    }
  }
  out.flush();
  return true;
}

bool extracted_xml::state::decode_piece(const char* s, std::size_t n, bool markup, std::u32string& out,
                                        report::problem_list& problems) const {
  string_sink sink(out);
  return decode_piece(s, n, markup, sink, problems);
}

bool extracted_xml::decode(const text& t, char_sink& out, report::problem_list& problems) const {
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

bool extracted_xml::decode(const text& t, std::u32string& out, report::problem_list& problems) const {
  out.clear();
  string_sink sink(out);
  return decode(t, sink, problems);
}

std::size_t extracted_xml::raw_size(const text& t) const {
  if (!t.node_) return 0;
  if (t.attribute_)
    return std::strlen(
        pugi::xml_attribute(static_cast<pugi::xml_attribute_struct*>(const_cast<void*>(t.node_))).value());
  std::size_t n = 0;
  const pugi::xml_node element(static_cast<pugi::xml_node_struct*>(const_cast<void*>(t.node_)));
  for (pugi::xml_node piece = element.first_child(); piece; piece = piece.next_sibling())
    if (piece.type() == pugi::node_pcdata || piece.type() == pugi::node_cdata)
      n += std::strlen(piece.value());
  return n;
}

namespace {

// The text of `t` when it is one piece of plain text (or none), else null.
const char* plain_text(const void* node, bool attribute) {
  if (!node) return "";
  if (attribute)
    return pugi::xml_attribute(static_cast<pugi::xml_attribute_struct*>(const_cast<void*>(node))).value();
  const pugi::xml_node element(static_cast<pugi::xml_node_struct*>(const_cast<void*>(node)));
  const pugi::xml_node piece = element.first_child();
  if (piece && (piece.type() != pugi::node_pcdata || piece.next_sibling())) return nullptr;
  return piece ? piece.value() : "";
}

// How far the text v stands as the extractor writes the n bytes at `bytes`, `stride` apart:
// the bytes matched, and the end of their written forms in v. In an attribute the
// extractor's quoting depends on the value, so its marked bytes are left to decode; with
// `before_cr`, a CR ends the match.
struct written_match {
  std::size_t bytes;
  const unsigned char* end;
};
written_match match_written(const char* v, const unsigned char* marked, bool attribute, const char* bytes,
                            std::size_t n, std::size_t stride, bool before_cr) {
  const auto* p = reinterpret_cast<const unsigned char*>(v);
  const auto* const first = reinterpret_cast<const unsigned char*>(bytes);
  const unsigned char* b = first;
  for (const unsigned char* const end = b + n * stride; b != end; b += stride) {
    const unsigned char c = *b;
    if (before_cr && c == '\r') break;
    if (marked[c] == 0) {
      if (*p != c) break;
      ++p;
      continue;
    }
    if (marked[c] == 2 || (attribute && c != '\n')) break;
    const char* w = written_form(c);
    std::size_t k = 0;
    while (w[k] && p[k] == static_cast<unsigned char>(w[k])) ++k;
    if (w[k]) break;
    p += k;
  }
  return {static_cast<std::size_t>(b - first) / stride, p};
}

}  // namespace

bool extracted_xml::written_as(const text& t, const char* bytes, std::size_t n, std::size_t stride) const {
  const char* const v = plain_text(t.node_, t.attribute_);
  if (!v) return false;
  const unsigned char* const marked =
      state_->encoding == file_encoding::windows_1252 ? marked_in_bytes.kind : marked_in_utf8.kind;
  const written_match m = match_written(v, marked, t.attribute_, bytes, n, stride, false);
  return m.bytes == n && *m.end == 0;
}

extracted_xml::written_start extracted_xml::written_part(const text& t, const char* bytes, std::size_t n,
                                                         std::size_t stride) const {
  const char* const v = t.attribute_ ? nullptr : plain_text(t.node_, false);
  if (!v) return {};
  const unsigned char* const marked =
      state_->encoding == file_encoding::windows_1252 ? marked_in_bytes.kind : marked_in_utf8.kind;
  const written_match m = match_written(v, marked, false, bytes, n, stride, true);
  return {m.bytes, static_cast<std::size_t>(m.end - reinterpret_cast<const unsigned char*>(v)),
          m.bytes == n && *m.end == 0};
}

bool extracted_xml::decode(const text& t, const written_start& from, char_sink& out,
                           report::problem_list& problems) const {
  if (from.bytes == 0) return decode(t, out, problems);
  const char* const v = plain_text(t.node_, false);
  return state_->decode_piece(v, std::strlen(v), true, out, problems, from.bytes);
}

bool extracted_xml::unmarked_utf8() const {
  const state& st = *state_;
  if (st.unmarked_utf8 < 0) {
    // The parse has written zero bytes over some markup (a '<', a quotation mark, white
    // space), never over a byte above 0x7F, so the file's sequences are as they were.
    const auto* u = reinterpret_cast<const unsigned char*>(st.buffer.get());
    const std::size_t high = st.unmarked ? first_high_byte(u, st.size, 0) : st.size;
    st.unmarked_utf8 = high < st.size && check_utf8(u, st.size, high).ok;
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

}  // namespace xml
