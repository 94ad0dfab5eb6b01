// One run of the PO writer: a LOC file's texts as a PO template, or paired by key with the
// texts of a translated LOC file as a PO file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/byte_io.h"
#include "platform/platform.h"
#include "programs/outcome.h"

struct po_figures {
  uint64_t strings = 0;         // the source's entries, each once
  uint64_t messages = 0;        // written
  uint64_t empty = 0;           // left out: a PO message cannot have an empty source
  uint64_t eot = 0;             // left out: a text holding U+0004, which PO cannot carry
  uint64_t broken_units = 0;    // left out: a text with UTF-16 units that make no character,
                                // which UTF-8 cannot carry exactly
  uint64_t pictures = 0;        // left out: a text holding a control picture, which a PO file
                                // holds in place of a control byte
  bool paired = false;          // a translated file was given
  uint64_t translated = 0;      // messages with a translation
  uint64_t fuzzy = 0;           // of those, marked fuzzy: the translation's line breaks at its
                                // start or end differ from the source's
  uint64_t untranslated = 0;    // messages without one: no entry of the key in the translated
                                // file, or its text there is empty, holds U+0004 or a control
                                // picture, or has UTF-16 units that make no character
  uint64_t same_as_source = 0;  // messages whose translated text is their source's, written
                                // untranslated (in neither count above)
  uint64_t without_source = 0;  // entries of the translated file whose key the source lacks
  std::vector<std::string> without_source_keys;  // the keys of the first ten of those
};

// How many of the keys without a source the figures name.
constexpr size_t keys_named = 10;

struct po_result {
  ::outcome outcome = ::outcome::success;
  po_figures figures;
  std::string output_path;  // the file written, or that would have been (write_po_file)
};

// Writes the catalog of `source` (a LOC file's bytes, named `source_name`), paired with
// `translated` (named `translated_name`) unless that is null, into `out`. unknown_format
// or translated_unknown_format for a file the extractor rejects, before anything is
// written; cannot_write_output when `out` refused the text. Throws std::bad_alloc.
po_result write_catalog(const std::vector<char>& source, std::string_view source_name,
                        const std::vector<char>* translated, std::string_view translated_name,
                        platform::byte_sink& out);

// The run at the command line's paths: `<source>.pot`, or `<translated>.po` beside the
// translated file. On any failure an existing output stays as it was and no new file is
// left behind.
po_result write_po_file(const platform::arg_char* source_path, const platform::arg_char* translated_path);
