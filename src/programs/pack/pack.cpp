// The pack run, in order: read both files whole, map the LOC file by the extractor's walk,
// load the XML and match it to the map (pack_match), place the changes, read the new file
// back by the extractor's stream and walk, and only then write it.
#include "programs/pack/pack.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>

#include "loc/file_map.h"
#include "loc/loc_stream.h"
#include "loc/read_back.h"
#include "loc/walk.h"
#include "programs/output_name.h"
#include "programs/pack/pack_match.h"
#include "programs/pack/po_match.h"
#include "programs/read_input.h"
#include "xml/extracted_xml.h"

namespace {

using loc::file_map;

// The most bytes of XML read into memory: the ceiling of the extractor's tree.
constexpr uint64_t xml_ceiling = uint64_t{1} << 31;

// ---- Files -----------------------------------------------------------------------------

// How a text file stores its characters, as its first bytes tell: after a byte-order mark
// (UTF-8, or UTF-16 or UTF-32 of either byte order), or without one, in units of one byte,
// of two for UTF-16 or of four for UTF-32, which a file without a mark shows by the zero
// bytes beside its first character (one for UTF-16, three for UTF-32).
struct text_form {
  size_t mark = 0;   // the byte-order mark's bytes
  size_t step = 1;   // bytes a unit takes
  bool big = false;  // a unit's bytes stand from its high byte to its low one
};

text_form form_of(const unsigned char* head, size_t size) {
  if (size >= 3 && head[0] == 0xEF && head[1] == 0xBB && head[2] == 0xBF) return {3, 1, false};
  if (size >= 4 && head[0] == 0xFF && head[1] == 0xFE && head[2] == 0 && head[3] == 0) return {4, 4, false};
  if (size >= 4 && head[0] == 0 && head[1] == 0 && head[2] == 0xFE && head[3] == 0xFF) return {4, 4, true};
  if (size >= 4 && head[0] != 0 && head[1] == 0 && head[2] == 0 && head[3] == 0) return {0, 4, false};
  if (size >= 4 && head[0] == 0 && head[1] == 0 && head[2] == 0 && head[3] != 0) return {0, 4, true};
  if (size < 2) return {};
  if (head[0] == 0xFF && head[1] == 0xFE) return {2, 2, false};
  if (head[0] == 0xFE && head[1] == 0xFF) return {2, 2, true};
  if (head[0] != 0 && head[1] == 0) return {0, 2, false};
  if (head[0] == 0 && head[1] != 0) return {0, 2, true};
  return {};
}

bool is_space(unsigned c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Sets room aside in `match` for a change of `entries` entries whose texts take at most
// `most` bytes in all, backed by huge pages where the system can.
void set_aside(text_match& match, size_t entries, uint64_t most) {
  match.changes.set_aside(entries, most);
  if (match.changes.bytes.capacity() > 0)
    platform::prefer_huge_pages(&match.changes.bytes[0], match.changes.bytes.capacity());
}

// The XML route: the extractor's XML loaded and matched by position.
outcome match_xml_file(const std::vector<char>& file, const file_map& map, std::unique_ptr<char[]> xml,
                       size_t xml_size, pack_result& result, text_match& match) {
  // Room for a change of every entry and for the most bytes the texts can become (two for
  // each byte of the XML that gives them).
  set_aside(match, map.entries.size(), 2 * uint64_t{xml_size});
  auto doc = std::make_unique<xml::extracted_xml>();
  switch (doc->load(std::move(xml), xml_size, result.problems)) {
    case xml::load_status::ok: break;
    case xml::load_status::refused: result.outcome = outcome::refused; return outcome::refused;
    case xml::load_status::out_of_memory: return outcome::out_of_memory;
  }
  if (!match_xml(file, map, *doc, result.problems, match)) {
    result.outcome = outcome::refused;
    return outcome::refused;
  }
  return outcome::success;
}

// The PO route: the catalog read and matched by key.
outcome match_po_file(const std::vector<char>& file, const file_map& map, std::unique_ptr<char[]> po_bytes,
                      size_t po_size, pack_result& result, text_match& match) {
  result.from_po = true;
  auto catalog = std::make_unique<po::catalog>();
  switch (po::read_po(po_bytes.get(), po_size, *catalog, result.problems)) {
    case po::read_status::ok: break;
    case po::read_status::refused: result.outcome = outcome::refused; return outcome::refused;
    case po::read_status::out_of_memory: return outcome::out_of_memory;
  }
  catalog->entries.shrink_to_fit();  // the reader's room for more messages than there are
  // Room for a change of each message that may be applied, and for the most bytes their
  // translations can become: two for each byte of UTF-8 (a letter of one byte becomes a
  // UTF-16 unit of two), so that a template, whose translations are empty, sets none aside.
  size_t may_apply = 0;
  uint64_t most = 0;
  for (const po::entry& m : catalog->entries) {
    if (!m.has_context() || m.fuzzy() || m.str().empty()) continue;
    ++may_apply;
    most += 2 * uint64_t{m.str().size()};
  }
  set_aside(match, std::min(may_apply, map.entries.size()), most);
  if (!match_po(file, map, *catalog, result.problems, match, result.po)) {
    result.outcome = outcome::refused;
    return outcome::refused;
  }
  return outcome::success;
}

pack_result outcome_only(outcome outcome) {
  pack_result r;
  r.outcome = outcome;
  return r;
}

// What an existing file at the output's path is, when the new file would replace a
// translator's file: an XML or PO file; or a file whose first bytes cannot be read
// (outcome::cannot_open_output), which is kept rather than risked. outcome::success for any
// other file, and where no file is.
outcome output_kind(const std::string& path) {
  platform::input_file existing;
  if (!existing.open(path))
    return platform::nothing_at(path) ? outcome::success : outcome::cannot_open_output;
  switch (kind_of(existing)) {
    case file_kind::xml: return outcome::xml_as_output;
    case file_kind::po: return outcome::po_as_output;
    case file_kind::read_failed: return outcome::cannot_open_output;
    default: return outcome::success;
  }
}

}  // namespace

file_kind kind_of(platform::byte_source& in) {
  // A block holds the magic, a byte-order mark and the white space of any ordinary file;
  // past it, more white space is read a block at a time. Room is left after the block for
  // the rest of a keyword that its end cuts.
  constexpr size_t block = size_t{64} << 10;
  constexpr size_t keyword = 7 * 4;  // "msgctxt" in UTF-32
  const std::unique_ptr<unsigned char[]> head(new unsigned char[block + keyword]);
  char* const bytes = reinterpret_cast<char*>(head.get());
  long long got = read_whole(in, bytes, block);
  if (got < 0) return file_kind::read_failed;
  size_t size = static_cast<size_t>(got);
  if (size >= sizeof loc::magic && std::memcmp(head.get(), loc::magic, sizeof loc::magic) == 0)
    return file_kind::loc;

  const text_form form = form_of(head.get(), size);
  const auto unit = [&](size_t i) {
    uint32_t u = 0;
    for (size_t k = 0; k < form.step; ++k)
      u |= uint32_t{head[i + (form.big ? form.step - 1 - k : k)]} << (8 * k);
    return u;
  };
  uint64_t offset = 0;  // where in the file head[0] lies
  size_t at = form.mark;
  for (;;) {
    while (at + form.step <= size && is_space(unit(at))) at += form.step;
    if (at + form.step <= size) break;
    if (size < block) return at < size ? file_kind::other : file_kind::blank;
    offset += at;
    at = 0;
    got = read_whole(in, bytes, block, offset);
    if (got < 0) return file_kind::read_failed;
    size = static_cast<size_t>(got);
  }
  if (size == block && size - at < keyword) {
    got = read_whole(in, bytes + size, keyword, offset + size);
    if (got < 0) return file_kind::read_failed;
    size += static_cast<size_t>(got);
  }
  const auto starts = [&](const char* word) {
    for (size_t k = 0; word[k] != 0; ++k) {
      const size_t i = at + k * form.step;
      if (i + form.step > size || unit(i) != static_cast<unsigned char>(word[k])) return false;
    }
    return true;
  };
  if (starts("<")) return file_kind::xml;
  return starts("#") || starts("msgctxt") || starts("msgid") || starts("domain") ? file_kind::po
                                                                                 : file_kind::other;
}

pack_result pack_in_memory(new_file& out, std::unique_ptr<char[]> edits, size_t edits_size,
                           text_placer place) {
  pack_result result;
  std::vector<char>& file = out.file;
  loc::file_tail& tail = out.tail;
  tail = loc::file_tail{};
  out.changes = loc::text_changes{};
  try {
    loc::memory_file source(file);
    loc::loc_stream loc(source);
    file_map map;
    if (!loc::read_magic(loc) || !loc::map_file(loc, static_cast<int64_t>(file.size()), map))
      return outcome_only(outcome::unknown_format);

    // The XML or PO file is held only while it is matched: the changes, and the line of each
    // entry for a problem found later, are all that is kept of it.
    loc::memory_file held(std::string_view(edits.get(), edits_size));
    const file_kind kind = kind_of(held);
    if (kind == file_kind::loc || kind == file_kind::blank) {
      result.problems.add(
          {1, kind == file_kind::loc
                  ? "the XML file is a LOC file, not the XML that the extractor writes"
                  : "the XML or PO file is empty (at most a byte-order mark and white space)"});
      result.outcome = outcome::refused;
      return result;
    }
    // A file in UTF-32, XML or PO, goes to the PO reader, which refuses it naming its encoding.
    const bool utf32 = form_of(reinterpret_cast<const unsigned char*>(edits.get()), edits_size).step == 4;
    text_match match;
    const outcome matched = kind == file_kind::xml && !utf32
                                ? match_xml_file(file, map, std::move(edits), edits_size, result, match)
                                : match_po_file(file, map, std::move(edits), edits_size, result, match);
    if (matched != outcome::success) return matched == outcome::refused ? result : outcome_only(matched);
    platform::return_freed_memory();

    // Texts edited to the bytes they already hold (a two-byte text's second bytes, which the
    // XML does not show, typed as the characters they make): asked before the placement
    // writes over `file`, and only until the first change that differs.
    const bool same_bytes = !match.changes.empty() && loc::in_place_changes_nothing(map, match.changes, file);
    std::vector<loc::placement_conflict> conflicts;
    if (!place(map, match.changes, file, tail, result.figures, conflicts)) {
      add_conflicts(match, map, conflicts, result.problems);
      result.outcome = outcome::refused;
      return result;
    }
    // With no change the new file is the original's bytes, which the map's walk has just
    // read by the extractor's rules; otherwise it is read back whole.
    if (!match.changes.empty() && !loc::reads_back(file, tail, map, match.changes, match.change_of)) {
      result.outcome = outcome::internal_error;
      return result;
    }
    // Every change written in its place over the same bytes: the new file is the original,
    // and nothing changed.
    if (same_bytes && tail.empty()) result.figures = loc::placement_figures{};
    out.changes = std::move(match.changes);
    result.outcome = outcome::success;
    return result;
  } catch (const std::bad_alloc&) {
    return outcome_only(outcome::out_of_memory);
  } catch (const std::length_error&) {
    return outcome_only(outcome::out_of_memory);
  }
}

pack_result pack_files(const platform::arg_char* loc_arg, const platform::arg_char* xml_arg,
                       const platform::arg_char* output_arg) {
  try {
    std::string loc_path = platform::path_from_arg(loc_arg);
    std::string xml_path = platform::path_from_arg(xml_arg);
    auto loc_in = std::make_unique<platform::input_file>();
    auto xml_in = std::make_unique<platform::input_file>();
    if (!loc_in->open(loc_path) || !xml_in->open(xml_path)) return outcome_only(outcome::cannot_open_input);
    // The LOC file is the one of the two that starts with the magic. A read that fails here is
    // a read error, not a file without the magic. When neither does, the first is read as
    // the LOC file, which the extractor's rules then reject.
    const file_kind first = kind_of(*loc_in);
    const file_kind second = kind_of(*xml_in);
    if (first == file_kind::read_failed || second == file_kind::read_failed)
      return outcome_only(outcome::cannot_read_input);
    if (first == file_kind::loc && second == file_kind::loc) return outcome_only(outcome::two_loc_files);
    if (first == file_kind::xml && second == file_kind::xml) return outcome_only(outcome::two_xml_files);
    if (second == file_kind::loc) {
      std::swap(loc_in, xml_in);
      std::swap(loc_path, xml_path);
    }
    const std::string output_path = output_arg ? platform::path_from_arg(output_arg) : packed_name(loc_path);
    platform::output_file out;
    if (!out.open(output_path, loc_in.get(), xml_in.get())) return outcome_only(outcome::cannot_open_output);
    // A LOC file given as the output is written over, as asked; an XML or PO file (given as a
    // third file by mistake) would be lost with its translation.
    if (output_arg) {
      const outcome existing = output_kind(output_path);
      if (existing != outcome::success) return outcome_only(existing);
    }

    const long long loc_size = loc_in->size();
    const long long xml_size = xml_in->size();
    if (loc_size < 0 || xml_size < 0) return outcome_only(outcome::cannot_read_input);
    if (static_cast<uint64_t>(xml_size) >= xml_ceiling || static_cast<uint64_t>(loc_size) > SIZE_MAX / 2)
      return outcome_only(outcome::out_of_memory);

    std::vector<char> file;
    const outcome read = read_all(*loc_in, file);
    if (read != outcome::success) return outcome_only(read);
    std::unique_ptr<char[]> xml(new char[static_cast<size_t>(xml_size) + 1]);
    platform::prefer_huge_pages(xml.get(), static_cast<size_t>(xml_size));
    const long long xml_got = read_whole(*xml_in, xml.get(), static_cast<uint64_t>(xml_size));
    if (xml_got < 0) return outcome_only(outcome::cannot_read_input);

    new_file packed;
    packed.file = std::move(file);
    pack_result result = pack_in_memory(packed, std::move(xml), static_cast<size_t>(xml_got));
    if (result.outcome != outcome::success) return result;
    // Read to the end; an open input could not be replaced through a hard link.
    loc_in->close();
    xml_in->close();
    // The original's bytes as they are, then the tail a piece at a time, its texts read out of
    // the changes' bytes.
    constexpr size_t piece = size_t{1} << 20;
    for (size_t at = 0; at < packed.file.size(); at += piece)
      if (!out.write(packed.file.data() + at, std::min(piece, packed.file.size() - at)))
        return outcome_only(outcome::cannot_write_output);
    if (!packed.tail.empty()) {
      constexpr size_t tail_piece = size_t{64} << 10;
      std::unique_ptr<char[]> buffer(new char[tail_piece]);
      size_t next = 0;
      for (uint64_t at = 0; at < packed.tail.size; at += tail_piece) {
        const auto n = static_cast<size_t>(std::min<uint64_t>(tail_piece, packed.tail.size - at));
        packed.tail.copy(packed.changes.bytes, at, buffer.get(), n, next);
        if (!out.write(buffer.get(), n)) return outcome_only(outcome::cannot_write_output);
      }
    }
    if (!out.commit()) return outcome_only(outcome::cannot_write_output);
    return result;
  } catch (const std::bad_alloc&) {
    return outcome_only(outcome::out_of_memory);
  }
}
