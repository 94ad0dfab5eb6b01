// Reading a PO file in one pass over its lines: each line is checked for UTF-8 and zero
// bytes, then read as a keyword with its strings, a continuation string, a comment or a
// blank line. Strings are decoded over the bytes already read, so that a message's strings
// need no memory of their own.
#include "po/po_reader.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "charset/control_pictures.h"
#include "charset/utf8.h"

namespace po {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

template <class byte>
byte* skip_space(byte* s, byte* end) {
  while (s < end && is_space(*s)) ++s;
  return s;
}

char lower_ascii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equal_ascii_nocase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower_ascii(a[i]) != lower_ascii(b[i])) return false;
  return true;
}

// A text from the file for a problem's phrase: quoted when it is short printable ASCII,
// which every console shows as it is; otherwise empty.
std::string shown(std::string_view s) {
  if (s.empty() || s.size() > 40) return {};
  for (char c : s)
    if (c < 0x20 || c > 0x7E) return {};
  return "\"" + std::string(s) + "\"";
}

enum class bytes_fault { none, zero, not_utf8 };

constexpr std::uint64_t ones = 0x0101010101010101u, highs = 0x8080808080808080u;

// The high bit of each byte of w that is zero. A bit may also be set above a zero byte (a
// borrow), never below the first one, so that the lowest bit set is always exact.
std::uint64_t zero_bytes(std::uint64_t w) { return (w - ones) & ~w & highs; }

// The place of the first byte whose high bit is set in a mask of high bits: the word was
// loaded from memory in the machine's byte order.
std::size_t first_marked(std::uint64_t mask) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  return static_cast<std::size_t>(__builtin_clzll(mask)) / 8;
#else
  return static_cast<std::size_t>(__builtin_ctzll(mask)) / 8;
#endif
}

// The length of the line that starts at `line` (up to its LF, or end), its bytes checked on the way:
// `fault` tells the first zero byte or byte that is not UTF-8, if any. Eight bytes are
// looked at at once while they hold no LF, no zero and nothing above 0x7F.
std::size_t scan_line(const char* line, const char* end, bytes_fault& fault) {
  fault = bytes_fault::none;
  const auto* s = reinterpret_cast<const unsigned char*>(line);
  const auto* e = reinterpret_cast<const unsigned char*>(end);
  while (s < e) {
#if defined(__SSE2__)
    if (e - s >= 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
      const __m128i special =
          _mm_or_si128(_mm_cmpeq_epi8(v, _mm_setzero_si128()), _mm_cmpeq_epi8(v, _mm_set1_epi8('\n')));
      const int marked = _mm_movemask_epi8(_mm_or_si128(v, special));
      if (marked == 0) {
        s += 16;
        continue;
      }
      s += __builtin_ctz(static_cast<unsigned>(marked));
    }
#else
    if (e - s >= 8) {
      std::uint64_t w;
      std::memcpy(&w, s, 8);
      const std::uint64_t marked = (w & highs) | zero_bytes(w) | zero_bytes(w ^ (ones * '\n'));
      if (marked == 0) {
        s += 8;
        continue;
      }
      s += first_marked(marked);
    }
#endif
    const unsigned char c = *s;
    if (c == '\n') return static_cast<std::size_t>(reinterpret_cast<const char*>(s) - line);
    if (c < 0x80) {
      if (c == 0 && fault == bytes_fault::none) fault = bytes_fault::zero;
      ++s;
      continue;
    }
    const std::size_t len = charset::utf8_sequence_length(s, e);
    if (len == 0 && fault == bytes_fault::none) fault = bytes_fault::not_utf8;
    s += len == 0 ? 1 : len;
  }
  return static_cast<std::size_t>(end - line);
}

// What is wrong with the n bytes at s as UTF-8 text without a zero byte, if anything: the
// first fault. The text may hold line breaks.
bytes_fault check_bytes(const char* s, std::size_t n) {
  const char* const end = s + n;
  for (;;) {
    bytes_fault fault;
    s += scan_line(s, end, fault);
    if (fault != bytes_fault::none || s == end) return fault;
    ++s;  // past the line break
  }
}

// The first quote or backslash at or after s, or end.
char* next_quote_or_backslash(char* s, char* end) {
#if defined(__SSE2__)
  for (; end - s >= 16; s += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
    const int marked = _mm_movemask_epi8(
        _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'))));
    if (marked != 0) return s + __builtin_ctz(static_cast<unsigned>(marked));
  }
#endif
  for (; end - s >= 8; s += 8) {
    std::uint64_t w;
    std::memcpy(&w, s, 8);
    const std::uint64_t marked = zero_bytes(w ^ (ones * '"')) | zero_bytes(w ^ (ones * '\\'));
    if (marked != 0) return s + first_marked(marked);
  }
  while (s < end && *s != '"' && *s != '\\') ++s;
  return s;
}

// Whether a byte from s to end is above 0x7F.
bool has_byte_beyond_ascii(const char* s, const char* end) {
  for (; end - s >= 8; s += 8) {
    std::uint64_t w;
    std::memcpy(&w, s, 8);
    if ((w & highs) != 0) return true;
  }
  for (; s < end; ++s)
    if (static_cast<unsigned char>(*s) > 0x7F) return true;
  return false;
}

// What the first bytes show of a file in UTF-16 or UTF-32, which a PO reader cannot take:
// a phrase naming the encoding, or null for none. Without a byte-order mark the encoding
// shows in where the zero bytes stand among the ASCII ones that every PO file starts with
// (a comment, a keyword, white space): one after or before each in UTF-16, three in UTF-32.
const char* wide_encoding(const unsigned char* u, std::size_t size) {
  if (size >= 4 && ((u[0] == 0xFF && u[1] == 0xFE && u[2] == 0 && u[3] == 0) ||
                    (u[0] == 0 && u[1] == 0 && u[2] == 0xFE && u[3] == 0xFF)))
    return "UTF-32 (the file starts with its byte-order mark): save it as UTF-8";
  if (size >= 2 && ((u[0] == 0xFF && u[1] == 0xFE) || (u[0] == 0xFE && u[1] == 0xFF)))
    return "UTF-16 (the file starts with its byte-order mark): save it as UTF-8";
  if (size < 4) return nullptr;
  const auto ascii = [](unsigned char c) { return c != 0 && c < 0x80; };
  if (ascii(u[0]) && u[1] == 0 && u[2] == 0 && u[3] == 0)
    return "UTF-32 LE without a byte-order mark: save it as UTF-8";
  if (u[0] == 0 && u[1] == 0 && u[2] == 0 && ascii(u[3]))
    return "UTF-32 BE without a byte-order mark: save it as UTF-8";
  if (ascii(u[0]) && u[1] == 0 && ascii(u[2]) && u[3] == 0)
    return "UTF-16 LE without a byte-order mark: save it as UTF-8";
  if (u[0] == 0 && ascii(u[1]) && u[2] == 0 && ascii(u[3]))
    return "UTF-16 BE without a byte-order mark: save it as UTF-8";
  return nullptr;
}

// Whether the file's first line ends in a CR that no LF follows, as an editor set to
// "Macintosh (CR)" line ends writes every line. gettext's tools read a lone CR as white
// space, so that such a file is one line to them, whose first comment runs to the end and
// hides every message after it; the file is refused rather than read otherwise than they
// read it. A run of CRs before an LF (a CR LF line end, or one doubled by a careless
// conversion) is a line end as LF is.
bool has_cr_line_ends(const char* s, const char* end) {
  while (s < end && *s != '\r' && *s != '\n') ++s;
  while (s < end && *s == '\r') ++s;
  return s < end && *s != '\n';
}

// The charsets other than UTF-8 that a header may name for a file of ASCII alone: what
// msgconv --to-code=ASCII writes, and a template's placeholder.
bool is_ascii_charset(std::string_view name) {
  return equal_ascii_nocase(name, "ASCII") || equal_ascii_nocase(name, "US-ASCII") ||
         equal_ascii_nocase(name, "CHARSET");
}

// The value of the header's Content-Type field's charset, or none when it gives none.
struct charset_field {
  bool given = false;
  std::string_view name;
};

charset_field header_charset(std::string_view header) {
  constexpr std::string_view field = "content-type:", key = "charset=";
  std::size_t at = 0;
  while (at < header.size()) {
    std::size_t end = header.find('\n', at);
    if (end == std::string_view::npos) end = header.size();
    const std::string_view line = header.substr(at, end - at);
    at = end + 1;
    if (line.size() < field.size() || !equal_ascii_nocase(line.substr(0, field.size()), field)) continue;
    for (std::size_t i = field.size(); i + key.size() <= line.size(); ++i) {
      if (!equal_ascii_nocase(line.substr(i, key.size()), key)) continue;
      std::size_t j = i + key.size(), k = j;
      while (k < line.size() && line[k] != ';' && line[k] != ' ' && line[k] != '\t' && line[k] != '\r') ++k;
      return {true, line.substr(j, k - j)};
    }
    return {};
  }
  return {};
}

enum class keyword { msgctxt, msgid, msgid_plural, msgstr, msgstr_n, domain };

// Where a message stands: the last keyword read of it.
enum class stage { none, context, id, plural_id, str };

// Thrown to end the read at what is not PO, after its problem was added.
struct not_po {};

// A message as it is read, its strings where the reader has decoded them.
struct message {
  std::string_view context;
  std::string_view id;
  std::string_view str;
  bool has_context = false;
  bool fuzzy = false;
  std::size_t line = 0;
};

class reader {
 public:
  reader(char* data, std::size_t size, catalog& out, report::problem_list& problems)
      : data_(data), end_(data + size), out_(out), problems_(problems) {}

  read_status read();

 private:
  void add(std::size_t line, const char* what) { add(line, std::string(what)); }
  void add(std::size_t line, std::string what) {
    refused_ = true;
    if (problems_.first.size() < report::problem_list::kept) {
      problems_.add({line, std::move(what)});
    } else {
      ++problems_.total;
    }
  }
  [[noreturn]] void fail(std::size_t line, const char* what) {
    add(line, what);
    throw not_po{};
  }
  [[noreturn]] void fail(std::size_t line, std::string what) {
    add(line, std::move(what));
    throw not_po{};
  }

  // A byte above 0x7F, in the line or given by an escape (`what`), under a header whose
  // charset allows ASCII alone.
  [[noreturn]] void fail_beyond_ascii(std::size_t line, const char* what = "a byte above 0x7F") {
    fail(line, std::string(what) + ", which the header's charset " + shown(ascii_charset_) +
                   " does not have: save the file as UTF-8, with charset=UTF-8 in the header");
  }

  void start_line();
  // Tells whether the line just taken holds a byte above 0x7F, while such a byte matters.
  // Apart from start_line, which stays small enough to be inlined in the loop over the
  // lines: a look there cost the read 5%.
  void look_beyond_ascii() {
    if (watch_ascii_) beyond_ascii_ = has_byte_beyond_ascii(line_start_, line_end_);
  }
  void end_line();
  void continue_string();
  void read_line(char* s, char* end);
  void read_comment(const char* s, const char* end);
  void read_keyword(char* s, char* end);
  void start_keyword(keyword k);
  void take_domain();
  void read_strings(char* s, char* end);
  void close_value();
  void start_message();
  void finish_message();
  void end_of_file();
  void reserve_for_the_rest(std::size_t read);
  static constexpr std::ptrdiff_t estimate_after = std::ptrdiff_t{1} << 20;

  char* data_;
  char* end_;
  catalog& out_;
  report::problem_list& problems_;
  bool refused_ = false;

  // The line being read: its number, where it starts and ends (at its LF, or the file's
  // end), and what its bytes hold.
  std::size_t line_ = 0;
  char* line_start_ = nullptr;
  char* line_end_ = nullptr;
  char* next_ = nullptr;  // where the next line starts: past the LF, or the file's end
  bytes_fault fault_ = bytes_fault::none;
  bool beyond_ascii_ = false;
  // Whether a byte above 0x7F matters: before the header, which may name a charset of
  // ASCII alone, and under such a header; not after any other.
  bool watch_ascii_ = true;
  std::size_t first_beyond_ascii_ = 0;  // the first line with a byte above 0x7F, or 0
  std::string ascii_charset_;           // the header's charset when it allows ASCII alone

  // The domain of the messages read (gettext's default one until a domain line names
  // another), and whether any was read in it.
  std::string domain_ = "messages";
  bool domain_named_ = false;
  bool domain_has_messages_ = false;
  std::string_view domain_read_;

  stage stage_ = stage::none;
  message message_;
  bool plural_ = false;
  bool pending_fuzzy_ = false;  // a flags comment before the next message said "fuzzy"

  // The keyword whose strings are being read: where its decoded bytes go, and whether a
  // string on the next line continues it.
  std::string_view* target_ = nullptr;
  bool continuable_ = false;
  char* value_begin_ = nullptr;
  char* value_end_ = nullptr;
  std::size_t value_line_ = 0;
  bool value_numeric_ = false;  // an octal or hex escape, which may give any byte
};

// Room for the messages of the whole file at the rate of those in the first `read` bytes,
// and an eighth more, so that a large file's entries are not copied and their memory
// touched again each time the vector grows. Each message takes at least 16 bytes, which
// bounds the room asked for; when it cannot be had, the vector grows as it needs.
void reader::reserve_for_the_rest(std::size_t read) {
  std::vector<entry>& entries = out_.entries;
  const std::size_t size = static_cast<std::size_t>(end_ - data_);
  const double rate = static_cast<double>(entries.size()) / static_cast<double>(read);
  const auto expected = static_cast<std::size_t>(rate * static_cast<double>(size) * 1.125) + 16;
  try {
    if (expected > entries.capacity()) entries.reserve(expected);
  } catch (const std::bad_alloc&) {
  }
}

read_status reader::read() {
  out_.entries.clear();
  out_.has_header = false;
  const auto* u = reinterpret_cast<const unsigned char*>(data_);
  const std::size_t size = static_cast<std::size_t>(end_ - data_);
  next_ = size >= 3 && u[0] == 0xEF && u[1] == 0xBB && u[2] == 0xBF ? data_ + 3 : data_;
  try {
    if (const char* wide = wide_encoding(u, size)) fail(1, wide);
    if (has_cr_line_ends(next_, end_))
      fail(1,
           "line ends of CR alone (an editor's \"Macintosh (CR)\" setting): save the file with LF or "
           "CR LF line ends");
    bool estimated = false;
    while (next_ < end_) {
      start_line();
      look_beyond_ascii();
      read_line(line_start_, line_end_);
      end_line();
      if (!estimated && next_ - data_ >= estimate_after) {
        estimated = true;
        reserve_for_the_rest(static_cast<std::size_t>(next_ - data_));
      }
    }
    end_of_file();
  } catch (const not_po&) {
    return read_status::refused;
  } catch (const std::bad_alloc&) {
    return read_status::out_of_memory;
  }
  return refused_ ? read_status::refused : read_status::ok;
}

// Takes the next line, its bytes checked before it is read, which writes its decoded
// strings over them. Requires: next_ < end_.
void reader::start_line() {
  ++line_;
  line_start_ = next_;
  line_end_ = line_start_ + scan_line(line_start_, end_, fault_);
  next_ = line_end_ == end_ ? end_ : line_end_ + 1;
}

// Tells what the line's bytes hold that cannot be taken, after the line was read, which
// may have ended the read for what it is.
void reader::end_line() {
  if (beyond_ascii_) {
    if (!ascii_charset_.empty()) fail_beyond_ascii(line_);
    if (first_beyond_ascii_ == 0) first_beyond_ascii_ = line_;
  }
  if (fault_ == bytes_fault::zero) add(line_, "a zero byte, which PO does not allow");
  if (fault_ == bytes_fault::not_utf8) add(line_, "bytes that are not valid UTF-8");
}

// A backslash ends the line inside a string: the string goes on at the next line's first
// byte, its white space kept, as gettext joins the two lines.
void reader::continue_string() {
  end_line();
  if (next_ == end_) fail(line_, "a string is not closed on its line");
  start_line();
  look_beyond_ascii();
}

void reader::read_line(char* s, char* end) {
  s = skip_space(s, end);
  // A blank line is nothing: a string after it still continues the keyword before it, as
  // gettext, polib and the Translate Toolkit all read it.
  if (s == end) return;
  if (*s == '#') {
    // A comment ends the strings of the keyword before it, and a message whose msgstr was
    // read.
    close_value();
    if (stage_ == stage::str) finish_message();
    read_comment(s, end);
    return;
  }
  if (*s == '"') {
    if (!continuable_) fail(line_, "a string that continues no keyword");
    read_strings(s, end);
    return;
  }
  read_keyword(s, end);
}

void reader::read_comment(const char* s, const char* end) {
  const bool inside_message = stage_ != stage::none;
  if (end - s >= 2 && s[1] == '~') {
    // An obsolete message, kept only as comments; a flags comment before it was its own.
    if (inside_message) fail(line_, "an obsolete line (\"#~\") inside a message");
    pending_fuzzy_ = false;
    return;
  }
  if (end - s < 2 || s[1] != ',') return;
  // The flags, split on commas and white space as gettext splits them: "#, c-format fuzzy"
  // holds "fuzzy" as "#, c-format, fuzzy" does.
  const auto separates = [](char c) { return c == ',' || is_space(c); };
  for (s += 2; s < end;) {
    while (s < end && separates(*s)) ++s;
    const char* const flag = s;
    while (s < end && !separates(*s)) ++s;
    if (std::string_view(flag, static_cast<std::size_t>(s - flag)) == "fuzzy") {
      if (inside_message) {
        message_.fuzzy = true;
      } else {
        pending_fuzzy_ = true;
      }
    }
  }
}

void reader::read_keyword(char* s, char* end) {
  const char* word = s;
  while (s < end && ((*s >= 'a' && *s <= 'z') || *s == '_')) ++s;
  const std::string_view name(word, static_cast<std::size_t>(s - word));
  keyword k;
  if (name == "msgctxt") {
    k = keyword::msgctxt;
  } else if (name == "msgid") {
    k = keyword::msgid;
  } else if (name == "msgid_plural") {
    k = keyword::msgid_plural;
  } else if (name == "msgstr" && s < end && *s == '[') {
    const char* digits = ++s;
    while (s < end && *s >= '0' && *s <= '9') ++s;
    if (s == digits || s == end || *s != ']')
      fail(line_, "a line that is not PO (no keyword, string or comment)");
    ++s;
    k = keyword::msgstr_n;
  } else if (name == "msgstr") {
    k = keyword::msgstr;
  } else if (name == "domain") {
    k = keyword::domain;
  } else {
    fail(line_, "a line that is not PO (no keyword, string or comment)");
  }
  if (s < end && *s != '"' && !is_space(*s))
    fail(line_, "a line that is not PO (no keyword, string or comment)");
  start_keyword(k);
  char* const string = skip_space(s, end);
  if (string == end || *string != '"') {
    const char* const names[] = {"msgctxt", "msgid", "msgid_plural", "msgstr", "msgstr[N]", "domain"};
    fail(line_, std::string(names[static_cast<int>(k)]) + " without its string on its line");
  }
  read_strings(string, end);
  if (k == keyword::domain) take_domain();
}

// A domain line: the messages after it are of the domain it names. The messages of a PO
// file are those of one domain, so that a second one, after messages of another, is
// refused (gettext would make a catalog of each).
void reader::take_domain() {
  close_value();
  if (domain_read_ != domain_ && domain_has_messages_) {
    const std::string name = shown(domain_read_), before = shown(domain_);
    const std::string now = name.empty() ? "a second domain" : "the domain " + name;
    const std::string of = !domain_named_   ? "the default domain"
                           : before.empty() ? "another"
                                            : "the domain " + before;
    fail(line_, now + " after messages of " + of + ": give each domain a PO file of its own");
  }
  domain_ = std::string(domain_read_);
  domain_named_ = true;
}

// Takes keyword k into the message, after the keywords before it.
void reader::start_keyword(keyword k) {
  close_value();
  const std::size_t start = stage_ == stage::none ? line_ : message_.line;
  switch (k) {
    case keyword::msgctxt:
      if (stage_ == stage::str) finish_message();
      if (stage_ == stage::context) fail(line_, "msgctxt twice in a message");
      if (stage_ != stage::none) fail(message_.line, "a message without msgstr");
      start_message();
      message_.has_context = true;
      stage_ = stage::context;
      target_ = &message_.context;
      break;
    case keyword::msgid:
      if (stage_ == stage::str) finish_message();
      if (stage_ == stage::id || stage_ == stage::plural_id) fail(message_.line, "a message without msgstr");
      if (stage_ == stage::none) start_message();
      stage_ = stage::id;
      target_ = &message_.id;
      break;
    case keyword::msgid_plural:
      if (stage_ == stage::none || stage_ == stage::context) fail(start, "a message without msgid");
      if (stage_ == stage::plural_id) fail(line_, "msgid_plural twice in a message");
      if (stage_ == stage::str) fail(line_, "msgid_plural after msgstr");
      plural_ = true;
      stage_ = stage::plural_id;
      target_ = nullptr;
      break;
    case keyword::msgstr:
      if (stage_ == stage::none || stage_ == stage::context) fail(start, "a message without msgid");
      if (stage_ == stage::str) fail(line_, "msgstr twice in a message");
      stage_ = stage::str;
      target_ = plural_ ? nullptr : &message_.str;
      break;
    case keyword::msgstr_n:
      if (stage_ == stage::none || stage_ == stage::context) fail(start, "a message without msgid");
      if (stage_ == stage::str && !plural_) fail(line_, "msgstr[N] after msgstr");
      plural_ = true;
      stage_ = stage::str;
      target_ = nullptr;
      break;
    case keyword::domain:
      // Between messages; the comments before it are its own, as gettext drops them, so
      // that a flags comment there marks no message.
      if (stage_ == stage::str) finish_message();
      if (stage_ == stage::context) fail(message_.line, "a message without msgid");
      if (stage_ != stage::none) fail(message_.line, "a message without msgstr");
      pending_fuzzy_ = false;
      target_ = &domain_read_;
      break;
  }
  value_line_ = line_;
  value_numeric_ = false;
  value_begin_ = nullptr;
}

void reader::start_message() {
  message_ = message{};
  message_.line = line_;
  message_.fuzzy = pending_fuzzy_;
  pending_fuzzy_ = false;
  plural_ = false;
}

// Reads the strings from the '"' at s to the line's end, decoding them after the keyword's
// bytes decoded so far. The write position never passes the read position: an escape
// gives at most as many bytes as it takes, and a string's quotes none.
void reader::read_strings(char* s, char* end) {
  if (value_begin_ == nullptr) value_begin_ = value_end_ = s + 1;
  char* w = value_end_;
  while (s < end) {
    ++s;  // the opening quote
    for (;;) {
      // The bytes up to the next quote or backslash, as they are.
      char* const run = s;
      s = next_quote_or_backslash(s, end);
      if (w != run) std::memmove(w, run, static_cast<std::size_t>(s - run));
      w += s - run;
      if (s == end) fail(line_, "a string is not closed on its line");
      if (*s == '"') break;
      if (++s == end || (*s == '\r' && s + 1 == end)) {
        continue_string();
        s = line_start_;
        end = line_end_;
        continue;
      }
      const char e = *s++;
      switch (e) {
        case '\\':
        case '"':
        case '\'':
        case '?': *w++ = e; break;
        case 'n': *w++ = '\n'; break;
        case 't': *w++ = '\t'; break;
        case 'r': *w++ = '\r'; break;
        case 'a': *w++ = '\a'; break;
        case 'b': *w++ = '\b'; break;
        case 'f': *w++ = '\f'; break;
        case 'v': *w++ = '\v'; break;
        case 'x': {
          // As many hex digits as follow; the byte is the value's low eight bits.
          unsigned value = 0;
          const char* digits = s;
          for (; s < end; ++s) {
            const char h = lower_ascii(*s);
            if (h >= '0' && h <= '9') {
              value = (value << 4 | static_cast<unsigned>(h - '0')) & 0xFF;
            } else if (h >= 'a' && h <= 'f') {
              value = (value << 4 | static_cast<unsigned>(h - 'a' + 10)) & 0xFF;
            } else {
              break;
            }
          }
          if (s == digits) fail(line_, "the escape \"\\x\" without a hex digit");
          *w++ = static_cast<char>(value);
          value_numeric_ = true;
          break;
        }
        default: {
          if (e >= '0' && e <= '7') {
            unsigned value = static_cast<unsigned>(e - '0');
            for (int k = 1; k < 3 && s < end && *s >= '0' && *s <= '7'; ++k, ++s)
              value = value << 3 | static_cast<unsigned>(*s - '0');
            *w++ = static_cast<char>(value & 0xFF);
            value_numeric_ = true;
            break;
          }
          const std::string name = shown(std::string{'\\', e});
          fail(line_,
               (name.empty() ? std::string("an escape") : "the escape " + name) + ", which PO does not know");
        }
      }
    }
    s = skip_space(s + 1, end);
    if (s < end && *s != '"') fail(line_, "text after the string");
  }
  value_end_ = w;
  continuable_ = true;
}

// Each control picture among the n bytes at s (U+2407, U+2408, U+240B, U+240C: E2 90 87,
// 88, 8B, 8C) replaced by its control byte, the rest moved up; returns the new size.
std::size_t unpicture(char* s, std::size_t n) {
  char* const end = s + n;
  char* w = s;
  for (char* p = s; p < end;) {
    char* lead = static_cast<char*>(std::memchr(p, '\xE2', static_cast<std::size_t>(end - p)));
    if (lead == nullptr) lead = end;
    if (w != p) std::memmove(w, p, static_cast<std::size_t>(lead - p));
    w += lead - p;
    p = lead;
    if (p == end) break;
    const unsigned last = end - p >= 3 && p[1] == '\x90' ? static_cast<unsigned char>(p[2]) : 0;
    if (last >= 0x80 && charset::is_pictured_control(last - 0x80)) {
      *w++ = static_cast<char>(last - 0x80);
      p += 3;
    } else {
      *w++ = *p++;
    }
  }
  return static_cast<std::size_t>(w - s);
}

// Ends the strings of the keyword being read: its value is taken, once its escapes are
// known to give UTF-8 text, with its control pictures read as their control bytes.
void reader::close_value() {
  continuable_ = false;
  if (value_begin_ == nullptr) return;
  value_end_ = value_begin_ + unpicture(value_begin_, static_cast<std::size_t>(value_end_ - value_begin_));
  const std::string_view value(value_begin_, static_cast<std::size_t>(value_end_ - value_begin_));
  value_begin_ = nullptr;
  if (value_numeric_) {
    if (!ascii_charset_.empty() &&
        std::any_of(value.begin(), value.end(), [](char c) { return static_cast<unsigned char>(c) > 0x7F; }))
      fail_beyond_ascii(value_line_, "an escape that gives a byte above 0x7F");
    const bytes_fault fault = check_bytes(value.data(), value.size());
    if (fault == bytes_fault::zero)
      add(value_line_, "an escape that gives a zero byte, which PO does not allow");
    if (fault == bytes_fault::not_utf8) add(value_line_, "escapes that give bytes that are not valid UTF-8");
  }
  if (target_ != nullptr) *target_ = value;
}

void reader::finish_message() {
  stage_ = stage::none;
  target_ = nullptr;
  domain_has_messages_ = true;
  if (plural_) {
    add(message_.line,
        "a message with plural forms (msgid_plural, msgstr[N]), which a LOC file does not have");
    return;
  }
  if (!message_.has_context && message_.id.empty() && !out_.has_header) {
    out_.has_header = true;
    const charset_field charset = header_charset(message_.str);
    watch_ascii_ = charset.given && is_ascii_charset(charset.name);
    if (watch_ascii_) {
      ascii_charset_ = std::string(charset.name);
      if (first_beyond_ascii_ != 0) fail_beyond_ascii(first_beyond_ascii_);
      return;
    }
    if (charset.given && !equal_ascii_nocase(charset.name, "UTF-8") &&
        !equal_ascii_nocase(charset.name, "UTF8")) {
      const std::string name = shown(charset.name);
      fail(message_.line, "the charset " + (name.empty() ? std::string("named") : name) +
                              " in the header: the file must be converted to UTF-8 (e.g. msgconv "
                              "--to-code=UTF-8)");
    }
    return;
  }
  out_.entries.emplace_back(data_, message_.context, message_.id, message_.str, message_.has_context,
                            message_.fuzzy, message_.line);
}

void reader::end_of_file() {
  close_value();
  if (stage_ == stage::str) finish_message();
  if (stage_ == stage::context) fail(message_.line, "a message without msgid");
  if (stage_ != stage::none) fail(message_.line, "a message without msgstr");
}

}  // namespace

namespace {

// Where `s` starts from `base`; 0 for an empty string, which may lie nowhere.
uint32_t offset(const char* base, std::string_view s) {
  return s.empty() ? 0 : static_cast<uint32_t>(s.data() - base);
}

}  // namespace

entry::entry(const char* base, std::string_view context, std::string_view id, std::string_view str,
             bool has_context, bool fuzzy, std::size_t line)
    : base_(base),
      context_at_(offset(base, context)),
      context_size_(static_cast<uint32_t>(context.size())),
      id_at_(offset(base, id)),
      id_size_(static_cast<uint32_t>(id.size())),
      str_at_(offset(base, str)),
      str_size_(static_cast<uint32_t>(str.size())),
      line_(static_cast<uint32_t>(std::min<std::size_t>(line, UINT32_MAX))),
      has_context_(has_context),
      fuzzy_(fuzzy) {}

read_status read_po(char* data, std::size_t size, catalog& out, report::problem_list& problems) {
  return reader(data, size, out, problems).read();
}

}  // namespace po
