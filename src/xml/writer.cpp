// The printer: a depth-first pass over the tree that writes the library's text form into
// one buffer, escaping each byte through a table and storing each LF as CR LF.
#include "xml/writer.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "rapidxml_print.hpp"
#include "xml/names.h"

namespace xml {
namespace {

constexpr size_t longest_replacement = 6;

// What each byte becomes in the file: itself, a reference or CR LF. Each entry is padded
// to 8 bytes, so that it is copied as one block and only its size tells how much counts.
struct escape_table {
  char bytes[256][8];
  unsigned char size[256];
};

// The library expands all five of " & ' < > except the one byte it is told to leave; names
// it copies as they are. Every LF, wherever it is, is stored as CR LF.
constexpr escape_table make_table(bool quot_too, bool apos_too, bool markup) {
  escape_table t{};
  for (int c = 0; c < 256; ++c) {
    t.bytes[c][0] = static_cast<char>(c);
    t.size[c] = 1;
  }
  const auto set = [&t](char c, const char* to) {
    const auto u = static_cast<unsigned char>(c);
    t.size[u] = 0;
    for (; to[t.size[u]] != 0; ++t.size[u]) t.bytes[u][t.size[u]] = to[t.size[u]];
  };
  set('\n', "\r\n");
  if (markup) {
    set('&', "&amp;");
    set('<', "&lt;");
    set('>', "&gt;");
  }
  if (quot_too) set('"', "&quot;");
  if (apos_too) set('\'', "&apos;");
  return t;
}

constexpr escape_table name_bytes = make_table(false, false, false);
constexpr escape_table text_bytes = make_table(true, true, true);
// An attribute value between quotation marks holds none; between apostrophes, its
// quotation marks stay as they are.
constexpr escape_table quoted_value = make_table(true, false, true);
constexpr escape_table apostrophed_value = make_table(false, true, true);

constexpr bool entries_fit(const escape_table& t) {
  for (unsigned char size : t.size)
    if (size > longest_replacement) return false;
  return true;
}
static_assert(entries_fit(name_bytes) && entries_fit(text_bytes) && entries_fit(quoted_value) &&
                  entries_fit(apostrophed_value),
              "no byte grows past longest_replacement");

// Writes the byte c as `table` has it at out, copying its whole entry without asking
// whether it is replaced; returns the end of what counts.
// Requires: 8 bytes of room at out.
inline char* put_byte(char* out, unsigned char c, const escape_table& table) {
  std::memcpy(out, table.bytes[c], sizeof table.bytes[c]);
  return out + table.size[c];
}

// The n bytes at s as `table` has them, into out; returns the end of what it wrote. Four
// bytes a round, so that the loop's own test is paid once for four.
// Requires: 6 * n + 2 bytes of room at out (the last entry is copied as 8 bytes).
inline char* escape(char* out, const char* s, size_t n, const escape_table& table) {
  const auto* p = reinterpret_cast<const unsigned char*>(s);
  const unsigned char* const stop = p + n;
  for (; stop - p >= 4; p += 4) {
    out = put_byte(out, p[0], table);
    out = put_byte(out, p[1], table);
    out = put_byte(out, p[2], table);
    out = put_byte(out, p[3], table);
  }
  for (; p < stop; ++p) out = put_byte(out, *p, table);
  return out;
}

// Collects the text and hands on full buffers.
class text_buffer {
 public:
  explicit text_buffer(platform::byte_sink& out)
      : out_(out), data_(new char[size]), cur_(data_.get()), end_(data_.get() + size) {}

  // Requires: n <= size.
  void room(size_t n) {
    if (static_cast<size_t>(end_ - cur_) < n) flush();
  }
  // Requires: room for one more byte.
  void put(char c) { *cur_++ = c; }
  // The n bytes at s as they are, in pieces that fit the buffer.
  void put_verbatim(const char* s, size_t n) {
    while (n > 0) {
      const size_t piece = std::min(n, size);
      room(piece);
      std::memcpy(cur_, s, piece);
      cur_ += piece;
      s += piece;
      n -= piece;
    }
  }
  void put_line_end() {
    room(2);
    *cur_++ = '\r';
    *cur_++ = '\n';
  }
  void put_tabs(int n) {
    static constexpr char tabs[] = "\t\t\t\t\t\t\t\t";
    constexpr int block = sizeof tabs - 1;
    for (; n > 0; n -= block) {
      room(block);
      std::memcpy(cur_, tabs, block);
      cur_ += n < block ? n : block;
    }
  }

  // The n bytes at s, each as `table` has it, in pieces that fit the buffer even if every
  // byte is replaced: a piece of k bytes may grow to 6 * k, and the last entry, copied
  // whole, reaches 2 bytes past them.
  void put_escaped(const char* s, size_t n, const escape_table& table) {
    constexpr size_t slack = sizeof name_bytes.bytes[0] - longest_replacement;
    constexpr size_t piece_max = (size - slack) / longest_replacement;
    static_assert(piece_max > 0 && longest_replacement * piece_max + slack <= size,
                  "the largest piece, every byte replaced, fits the buffer");
    while (n > 0) {
      const size_t piece = std::min(n, piece_max);
      room(longest_replacement * piece + slack);
      cur_ = escape(cur_, s, piece, table);
      s += piece;
      n -= piece;
    }
  }

  // An element or attribute name. The tree shares a few constant names among all its
  // elements; those without a LF are kept here once seen and copied as a block.
  void put_name(const char* s, size_t n) {
    for (const known_name& k : names_) {
      if (k.name == s && k.size == n) {
        room(sizeof k.bytes);
        std::memcpy(cur_, k.bytes, sizeof k.bytes);
        cur_ += n;
        return;
      }
    }
    if (n <= sizeof names_[0].bytes && !std::memchr(s, '\n', n)) {
      known_name& k = names_[next_name_++ % name_count];
      k.name = s;
      k.size = n;
      std::memcpy(k.bytes, s, n);
    }
    put_escaped(s, n, name_bytes);
  }

  void flush() {
    const size_t n = static_cast<size_t>(cur_ - data_.get());
    if (ok_ && n > 0) ok_ = out_.write(data_.get(), n);
    cur_ = data_.get();
  }

  bool ok() const { return ok_; }

 private:
  static constexpr size_t size = 256 * 1024;
  platform::byte_sink& out_;
  std::unique_ptr<char[]> data_;
  char* cur_;
  char* end_;
  bool ok_ = true;

  struct known_name {
    const char* name = nullptr;
    size_t size = 0;
    char bytes[16] = {};
  };
  static constexpr unsigned name_count = 4;
  known_name names_[name_count];
  unsigned next_name_ = 0;
};

// The library's printer writing into the buffer, for nodes other than elements.
class put_iterator {
 public:
  explicit put_iterator(text_buffer& buf) : buf_(&buf) {}
  put_iterator& operator*() { return *this; }
  put_iterator& operator=(char c) {
    buf_->put_escaped(&c, 1, name_bytes);
    return *this;
  }
  put_iterator& operator++() { return *this; }
  put_iterator operator++(int) { return *this; }

 private:
  text_buffer* buf_;
};

void put_attributes(text_buffer& buf, const rapidxml::xml_node<>* node) {
  for (const rapidxml::xml_attribute<>* a = node->first_attribute(); a; a = a->next_attribute()) {
    buf.room(1);
    buf.put(' ');
    buf.put_name(a->name(), a->name_size());
    const char* value = a->value();
    const size_t size = a->value_size();
    const bool has_quot = size > 0 && std::memchr(value, '"', size) != nullptr;
    const char delim = has_quot ? '\'' : '"';
    buf.room(2);
    buf.put('=');
    buf.put(delim);
    buf.put_escaped(value, size, has_quot ? apostrophed_value : quoted_value);
    buf.room(1);
    buf.put(delim);
  }
}

// A string element made by the node factory: its id holds only digits and a minus sign,
// so it is copied as it is, and its tags are written as blocks.
bool is_string_element(const rapidxml::xml_node<>* node) {
  const rapidxml::xml_attribute<>* id = node->first_attribute();
  return node->name() == names::string && id && id->name() == names::numeric_id && !id->next_attribute() &&
         !node->first_node();
}

// Most of the tree: its tags and id go in as blocks, without the general path's lookup of
// the names and its search of the id for a quotation mark. Texts and ids of any length.
void put_string_element(text_buffer& buf, const rapidxml::xml_node<>* node, int depth) {
  static constexpr char start[] = "<string id=\"";
  static constexpr char empty_end[] = "\"/>\r\n";
  static constexpr char end[] = "</string>\r\n";
  const rapidxml::xml_attribute<>* id = node->first_attribute();
  buf.put_tabs(depth);
  buf.put_verbatim(start, sizeof start - 1);
  buf.put_verbatim(id->value(), id->value_size());
  if (node->value_size() == 0) {
    buf.put_verbatim(empty_end, sizeof empty_end - 1);
    return;
  }
  buf.put_verbatim("\">", 2);
  buf.put_escaped(node->value(), node->value_size(), text_bytes);
  buf.put_verbatim(end, sizeof end - 1);
}

// One node and everything under it at `depth` TABs, with its line end, as the library
// prints it with flags 0.
void put_node(text_buffer& buf, const rapidxml::xml_node<>* node, int depth) {
  if (node->type() != rapidxml::node_element) {
    rapidxml::internal::print_node(put_iterator(buf), node, 0, depth);
    return;
  }
  if (is_string_element(node)) {
    put_string_element(buf, node, depth);
    return;
  }
  buf.put_tabs(depth);
  buf.room(1);
  buf.put('<');
  buf.put_name(node->name(), node->name_size());
  put_attributes(buf, node);
  const rapidxml::xml_node<>* child = node->first_node();
  if (node->value_size() == 0 && !child) {
    buf.room(2);
    buf.put('/');
    buf.put('>');
  } else {
    buf.room(1);
    buf.put('>');
    if (!child) {
      buf.put_escaped(node->value(), node->value_size(), text_bytes);
    } else if (!child->next_sibling() && child->type() == rapidxml::node_data) {
      buf.put_escaped(child->value(), child->value_size(), text_bytes);
    } else {
      buf.put_line_end();
      for (; child; child = child->next_sibling()) put_node(buf, child, depth + 1);
      buf.put_tabs(depth);
    }
    buf.room(2);
    buf.put('<');
    buf.put('/');
    buf.put_name(node->name(), node->name_size());
    buf.room(1);
    buf.put('>');
  }
  buf.put_line_end();
}

}  // namespace

bool write_document(const rapidxml::xml_document<>& doc, platform::byte_sink& out) {
  text_buffer buf(out);
  for (const rapidxml::xml_node<>* child = doc.first_node(); child; child = child->next_sibling())
    put_node(buf, child, 0);
  buf.put_line_end();
  buf.flush();
  return buf.ok();
}

}  // namespace xml
