// One packing: a LOC file and the edited XML that the extractor wrote of it in, a new LOC
// file out, with each changed text in its old place or added at the end.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "loc/placement.h"
#include "platform/platform.h"
#include "programs/outcome.h"
#include "programs/pack/po_match.h"
#include "report/problems.h"

struct pack_result {
  ::outcome outcome = ::outcome::success;
  report::problem_list problems;   // when refused: what, where
  loc::placement_figures figures;  // on success
  bool from_po = false;            // the second file was a PO file
  po_figures_in po;                // then: what came of its messages
};

// How the changes are placed in the new file: loc::place_texts, or in a test a faulty one,
// which the read back must catch before anything is written.
using text_placer = decltype(&loc::place_texts);

// A new file as pack_in_memory leaves it: `file`, the original's bytes with the changes
// made in their places, followed by `tail`, whose texts lie in `changes`.
struct new_file {
  std::vector<char> file;
  loc::text_changes changes;
  loc::file_tail tail;
};

// Packs in memory: `out.file` holds the whole LOC file, and on success `out` is the new
// file; `edits` holds the `edits_size` bytes of the XML file or of the PO file, told apart
// by kind_of (anything but an XML file is read as PO; an empty one is refused). On any other
// outcome `out` is to be discarded.
pack_result pack_in_memory(new_file& out, std::unique_ptr<char[]> edits, std::size_t edits_size,
                           text_placer place = loc::place_texts);

// What a file given to the packer is, by its first bytes: a LOC file (the magic); else, past
// a byte-order mark (UTF-8, or UTF-16 of either byte order, which a file without a mark
// shows by a zero byte beside its first character) and any amount of white space, an XML
// file ('<' first), a PO file (a comment, msgctxt, msgid or domain first), blank (nothing more),
// something else; or a file whose read failed. The packer reads anything but a LOC, XML or
// blank file as PO; the PO kind tells an existing PO file given as the output.
enum class file_kind { loc, xml, po, blank, other, read_failed };

// Reads the first bytes of `in`, in as many reads as the source takes to give them (a file
// system may give fewer bytes than asked before the end), and as far as white space goes,
// and tells what it is.
file_kind kind_of(platform::byte_source& in);

// Packs the files at the command line's paths: `loc_path` and `xml_path` in, in either
// order (the LOC file is the one that starts with the magic), `output_path` (null: the LOC
// file's path with ".new" appended) out; an existing XML or PO file given there is refused,
// unread past its first bytes, and so is an existing file there whose first bytes cannot be
// read. On any failure an existing output stays as it was and no new file is left behind.
pack_result pack_files(const platform::arg_char* loc_path, const platform::arg_char* xml_path,
                       const platform::arg_char* output_path);
