// The PO writer's run, in order: read the LOC file (and the translated one) whole, map each
// by the extractor's stream and walk, key every entry, then write one message for each
// text: its key as the context, its text whole as the source, the translated file's text of
// the same key as the translation.
#include "programs/po/po_export.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>

#include "charset/utf8.h"
#include "loc/file_map.h"
#include "loc/keys.h"
#include "loc/loc_stream.h"
#include "loc/read_back.h"
#include "loc/source_text.h"
#include "loc/walk.h"
#include "po/po_writer.h"
#include "programs/output_name.h"
#include "programs/read_input.h"

namespace {

constexpr const char* program = "vesk_loc_po " VESK_VERSION;

// A LOC file's map, or false for a file the extractor rejects.
bool map_of(const std::vector<char>& bytes, loc::file_map& map) {
  loc::memory_file source(bytes);
  loc::loc_stream loc(source);
  return loc::read_magic(loc) && loc::map_file(loc, static_cast<int64_t>(bytes.size()), map);
}

// The file's name without its drive (a letter and a colon, as in "C:sample.loc") and its
// folders: what the catalog says of it, which then does not change with where the file
// lies, nor with the system the catalog is written on.
std::string_view file_name(std::string_view path) {
  if (path.size() >= 2 && path[1] == ':' &&
      ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')))
    path.remove_prefix(2);
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// A file's name as the catalog shows it, in its header comment and Project-Id-Version: a
// control byte and a byte that is not part of a UTF-8 character (a name in another code
// page, on Linux) as '%' and two hex digits, as a key writes them. The file then stays
// UTF-8, with one line for each comment, which every PO reader, the packer too, takes; a
// raw CR would read as a line end of CR alone, an LF as a header field of its own.
std::string shown_name(std::string_view name) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string shown;
  const auto* p = reinterpret_cast<const unsigned char*>(name.data());
  const auto* const end = p + name.size();
  while (p < end) {
    const size_t n = *p < 0x80 ? 1 : charset::utf8_sequence_length(p, end);
    if (n == 0 || *p < 0x20 || *p == 0x7F) {
      shown.push_back('%');
      shown.push_back(hex[*p >> 4]);
      shown.push_back(hex[*p & 15]);
      ++p;
    } else {
      shown.append(reinterpret_cast<const char*>(p), n);
      p += n;
    }
  }
  return shown;
}

// A line of text put together from pieces, in a buffer that only grows, so that the
// comments of 600,000 messages cost no allocation and no temporary string each.
class line_builder {
 public:
  void clear() { used_ = 0; }
  void put(std::string_view piece) {
    room(piece.size());
    std::memcpy(&buffer_[used_], piece.data(), piece.size());
    used_ += piece.size();
  }
  void put(char c) { put(std::string_view(&c, 1)); }
  template <typename number>
  void put_number(number n) {
    room(24);
    used_ = static_cast<size_t>(std::to_chars(&buffer_[used_], &buffer_[used_] + 24, n).ptr - buffer_.data());
  }
  std::string_view view() const { return std::string_view(buffer_.data(), used_); }

 private:
  void room(size_t more) {
    if (buffer_.size() - used_ < more) buffer_.resize(std::max(2 * buffer_.size(), used_ + more + 256));
  }
  std::string buffer_;
  size_t used_ = 0;
};

std::string kind_text(loc::text_kind kind) {
  return kind == loc::text_kind::bytes ? "one byte per character, Windows-1252" : "two bytes per character";
}

// A translated file, keyed: each entry by its key.
struct keyed_file {
  const std::vector<char>* bytes = nullptr;
  loc::file_map map;
  loc::entry_keys keys;
  std::vector<uint32_t> of_source;  // for each entry of the source, its entry here, or none
};

}  // namespace

po_result write_catalog(const std::vector<char>& source, std::string_view source_name,
                        const std::vector<char>* translated, std::string_view translated_name,
                        platform::byte_sink& out) {
  po_result result;
  po_figures& f = result.figures;
  loc::file_map map;
  if (!map_of(source, map)) {
    result.outcome = outcome::unknown_format;
    return result;
  }
  const loc::entry_keys keys = loc::make_keys(map);
  std::string key, text, shown_translation;

  std::unique_ptr<keyed_file> other;
  if (translated) {
    f.paired = true;
    other = std::make_unique<keyed_file>();
    other->bytes = translated;
    if (!map_of(*translated, other->map)) {
      result.outcome = outcome::translated_unknown_format;
      return result;
    }
    other->keys = loc::make_keys(other->map);
    // Each entry's translation: the entry of the same key in the translated file. Those of
    // its entries that no key of the source names have no source to pair with.
    loc::key_finder find(other->keys, other->map);
    other->of_source.assign(map.entries.size(), loc::key_finder::none);
    std::vector<bool> paired(other->map.entries.size(), false);
    uint64_t found = 0;
    for (uint32_t e = 0; e < map.entries.size(); ++e) {
      key.clear();
      loc::append_key(keys, map, e, key);
      const uint32_t o = find(key);
      other->of_source[e] = o;
      if (o != loc::key_finder::none && !paired[o]) {
        paired[o] = true;
        ++found;
      }
    }
    f.without_source = other->map.entries.size() - found;
    for (uint32_t o = 0; o < other->map.entries.size() && f.without_source_keys.size() < keys_named; ++o) {
      if (paired[o]) continue;
      key.clear();
      loc::append_key(other->keys, other->map, o, key);
      f.without_source_keys.push_back(key);
    }
  }

  // Counted before the header, which gives the figures: the texts that have no message. A
  // text is shown here only where a unit may make it one of those: it is shown again at its
  // message, and most texts have none.
  std::vector<bool> left_out(map.entries.size(), false);
  for (size_t t = 0; t < map.tables.size(); ++t) {
    const loc::table_place& table = map.tables[t];
    if (table.same_as != t) continue;
    for (uint32_t e = table.first; e < table.first + table.count; ++e) {
      ++f.strings;
      const loc::entry_place& entry = map.entries[e];
      const loc::shown_text s = loc::may_lack_message(source.data(), source.size(), table.kind, entry)
                                    ? loc::show_text(source.data(), source.size(), table.kind, entry, text)
                                    : loc::shown_text{};
      switch (loc::why_no_message(source.data(), source.size(), table.kind, entry, s)) {
        case loc::no_message::none: continue;
        case loc::no_message::empty: ++f.empty; break;
        case loc::no_message::eot: ++f.eot; break;
        case loc::no_message::broken_units: ++f.broken_units; break;
        case loc::no_message::picture: ++f.pictures; break;
      }
      left_out[e] = true;
    }
  }
  f.messages = f.strings - f.empty - f.eot - f.broken_units - f.pictures;

  po::writer writer(out);
  po::header header;
  const std::string name = shown_name(file_name(source_name));
  if (translated) {
    header.comments.push_back("Translation of " + name + " from " + shown_name(file_name(translated_name)) +
                              ", written by " + program + ".");
  } else {
    header.comments.push_back("Translation template of " + name + ", written by " + program + ".");
  }
  header.comments.push_back(
      "Strings: " + std::to_string(f.strings) + "; messages: " + std::to_string(f.messages) +
      "; empty texts, which have no message: " + std::to_string(f.empty) +
      "; texts holding U+0004, which a PO file cannot carry: " + std::to_string(f.eot) +
      (f.broken_units ? "; texts with UTF-16 units that make no character, which a PO file cannot carry: " +
                            std::to_string(f.broken_units)
                      : std::string()) +
      (f.pictures ? "; texts holding a control picture, which a PO file holds for a control byte: " +
                        std::to_string(f.pictures)
                  : std::string()) +
      ".");
  header.comments.push_back(
      "A message's context is its string's key: table/id, with #k after the id for the k-th string of that "
      "id "
      "in its table.");
  header.fields = {{"Project-Id-Version", name},
                   {"MIME-Version", "1.0"},
                   {"Content-Type", "text/plain; charset=UTF-8"},
                   {"Content-Transfer-Encoding", "8bit"},
                   {"X-Generator", program}};
  writer.write_header(header);

  line_builder comments, reference;
  for (size_t t = 0; t < map.tables.size(); ++t) {
    const loc::table_place& table = map.tables[t];
    if (table.same_as != t) continue;
    const std::string& table_key = keys.tables[t];
    const std::string table_shown =
        keys.also_named[t].empty() ? table_key : table_key + " (also named " + keys.also_named[t] + ")";
    const std::string kind_line = ": " + kind_text(table.kind) + "\n";
    for (uint32_t e = table.first; e < table.first + table.count; ++e) {
      const loc::entry_place& entry = map.entries[e];
      if (left_out[e]) continue;
      const loc::shown_text s = loc::show_text(source.data(), source.size(), table.kind, entry, text);
      key.clear();
      loc::append_key(keys, map, e, key);
      comments.clear();
      comments.put(table_shown);
      comments.put(", string ");
      comments.put_number(e - table.first + 1);
      comments.put(", id ");
      comments.put_number(entry.id);
      comments.put(kind_line);
      reference.clear();
      reference.put(table_key);
      reference.put(':');
      reference.put_number(entry.id);
      std::string_view translation;
      if (other) {
        bool same = false;
        const uint32_t o = other->of_source[e];
        if (o != loc::key_finder::none) {
          const loc::file_map& om = other->map;
          const loc::entry_place& oe = om.entries[o];
          const loc::text_kind kind = om.tables[other->keys.table_of[o]].kind;
          const loc::shown_text os =
              loc::show_text(other->bytes->data(), other->bytes->size(), kind, oe, shown_translation);
          // A text that a PO file cannot carry exactly would pack as another text: the message
          // stays untranslated, and says why.
          switch (loc::why_no_message(other->bytes->data(), other->bytes->size(), kind, oe, os)) {
            case loc::no_message::none:
              if (os.text == s.text) {
                // The source's own text, as a string never translated holds it: written as not
                // yet translated, which packs to the same bytes.
                same = true;
                comments.put("the translated file holds the source's own text\n");
              } else {
                translation = os.text;
              }
              break;
            case loc::no_message::broken_units:
              comments.put(
                  "the translated file's text has UTF-16 units that make no character, which a PO file "
                  "cannot carry exactly: translate it here or in the XML\n");
              break;
            case loc::no_message::picture:
              comments.put(
                  "the translated file's text holds a control picture (U+2407, U+2408, U+240B or U+240C), "
                  "which a PO file cannot carry exactly: translate it here or in the XML\n");
              break;
            case loc::no_message::empty:
            case loc::no_message::eot: break;
          }
        }
        if (same)
          ++f.same_as_source;
        else if (translation.empty())
          ++f.untranslated;
        else
          ++f.translated;
      }
      // gettext's tools refuse a confirmed translation that does not begin and end with a
      // line break where its source does, which another language's text need not: such a
      // translation is written for the translator to check.
      const auto breaks = [](std::string_view v) { return (v.front() == '\n') * 2 + (v.back() == '\n'); };
      const bool fuzzy = !translation.empty() && breaks(translation) != breaks(s.text);
      if (fuzzy) {
        ++f.fuzzy;
        comments.put(
            "the translation does not begin or end with a line break where the source does: check it, then "
            "remove the fuzzy mark\n");
      }
      po::message m;
      m.fuzzy = fuzzy;
      m.comments = comments.view();
      m.reference = reference.view();
      m.context = key;
      m.id = s.text;
      m.str = translation;
      writer.write_message(m);
    }
  }
  if (!writer.finish()) result.outcome = outcome::cannot_write_output;
  return result;
}

po_result write_po_file(const platform::arg_char* source_arg, const platform::arg_char* translated_arg) {
  po_result result;
  try {
    const std::string source_path = platform::path_from_arg(source_arg);
    const std::string translated_path =
        translated_arg ? platform::path_from_arg(translated_arg) : std::string();
    auto source_in = std::make_unique<platform::input_file>();
    auto translated_in = std::make_unique<platform::input_file>();
    if (!source_in->open(source_path) || (translated_arg && !translated_in->open(translated_path))) {
      result.outcome = outcome::cannot_open_input;
      return result;
    }
    const std::string output_path = translated_arg ? po_name(translated_path) : template_name(source_path);
    result.output_path = output_path;
    // A PO file holds a translator's work (translations, notes) that pairing the files
    // again would lose, so it is never replaced; a template is only ever made, and is.
    platform::output_file out;
    const auto existing =
        translated_arg ? platform::output_file::if_exists::refuse : platform::output_file::if_exists::replace;
    if (!out.open(output_path, source_in.get(), translated_arg ? translated_in.get() : nullptr, existing)) {
      result.outcome = out.found_existing() ? outcome::po_exists : outcome::cannot_open_output;
      return result;
    }
    std::vector<char> source, translated;
    result.outcome = read_all(*source_in, source);
    if (result.outcome == outcome::success && translated_arg)
      result.outcome = read_all(*translated_in, translated);
    if (result.outcome != outcome::success) return result;
    // Read to the end; an open input could not be replaced through a hard link.
    source_in->close();
    translated_in->close();
    result = write_catalog(source, source_path, translated_arg ? &translated : nullptr, translated_path, out);
    result.output_path = output_path;
    if (result.outcome == outcome::success && !out.commit())
      result.outcome = out.found_existing() ? outcome::po_exists : outcome::cannot_write_output;
    return result;
  } catch (const std::bad_alloc&) {
    result.outcome = outcome::out_of_memory;
  } catch (const std::length_error&) {
    result.outcome = outcome::out_of_memory;
  }
  return result;
}
