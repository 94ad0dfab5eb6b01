// The PO reader's fuzz target: arbitrary bytes read as a PO file, with the properties
// every outcome must have checked on each input; then the same bytes packed as a PO file
// into a fixed LOC file, which must end as the reading did, and never in an internal error. The bytes are
// copied into a buffer of their exact size, which the reader decodes over, so that the sanitizer sees any
// read or write beyond it. A broken property is reported on the standard error and aborts, which the fuzzer
// records as a finding.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include "loc_files.h"
#include "memory_io.h"
#include "po/po_reader.h"

namespace {

[[noreturn]] void broken(const char* property) {
  std::fprintf(stderr, "fuzz_po: property broken: %s\n", property);
  std::abort();
}

void check(bool holds, const char* property) {
  if (!holds) broken(property);
}

// Whether s is UTF-8 without a zero byte, checked byte by byte apart from the reader's own
// check: every sequence of its full length, neither overlong, a surrogate nor beyond
// U+10FFFF.
bool is_text(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c == 0) return false;
    const std::size_t len = c < 0x80                ? 1
                            : c >= 0xC2 && c < 0xE0 ? 2
                            : c >= 0xE0 && c < 0xF0 ? 3
                            : c >= 0xF0 && c < 0xF5 ? 4
                                                    : 0;
    if (len == 0 || s.size() - i < len) return false;
    char32_t cp = len == 1 ? c : c & (0x7F >> len);
    for (std::size_t k = 1; k < len; ++k) {
      const auto b = static_cast<unsigned char>(s[i + k]);
      if ((b & 0xC0) != 0x80) return false;
      cp = cp << 6 | (b & 0x3F);
    }
    const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < least[len] || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return false;
    i += len;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::unique_ptr<char[]> bytes(new char[size == 0 ? 1 : size]);
  if (size > 0) std::memcpy(bytes.get(), data, size);
  const char* const begin = bytes.get();
  const char* const end = begin + size;
  const std::size_t lines = static_cast<std::size_t>(std::count(data, data + size, '\n')) + 1;

  po::catalog catalog;
  report::problem_list problems;
  const po::read_status status = po::read_po(bytes.get(), size, catalog, problems);
  switch (status) {
    case po::read_status::ok: {
      check(problems.total == 0, "a file taken has no problem");
      std::size_t last_line = 0;
      for (const po::entry& e : catalog.entries) {
        for (const std::string_view s : {e.context(), e.id(), e.str()}) {
          check(s.empty() || (s.data() >= begin && s.data() + s.size() <= end),
                "a string lies inside the file");
          check(is_text(s), "a string is UTF-8 without a zero byte");
        }
        check(e.has_context() || e.context().empty(), "a message without context has an empty one");
        check(e.line() > last_line && e.line() <= lines, "messages' lines rise within the file");
        last_line = e.line();
        check(catalog.has_header || e.has_context() || !e.id().empty(),
              "a message like a header comes after the header");
      }
      break;
    }
    case po::read_status::refused:
      check(problems.total > 0, "a refusal says why");
      check(problems.first.size() == std::min<size_t>(problems.total, report::problem_list::kept),
            "the first problems are kept");
      for (const report::problem& problem : problems.first)
        check(problem.line >= 1 && problem.line <= lines && !problem.what.empty() &&
                  problem.what.find_first_of("\r\n") == std::string_view::npos && problem.what.back() != '.',
              "each problem is a phrase on one line of the file");
      break;
    case po::read_status::out_of_memory: break;
    default: broken("reading succeeds, is refused or runs out of memory");
  }

  // Packed into a LOC file of every kind of entry (its keys: codes/10, codes/11, codes/-2,
  // MENU/100, MENU/101), unless the bytes start as an XML file, which the XML reader takes.
  const std::string text(reinterpret_cast<const char*>(data), size);
  loc_test::memory_source head(text);
  if (kind_of(head) == file_kind::xml) return 0;
  static const std::string loc = loc_test::every_kind_of_entry();
  const loc_test::packed p = loc_test::pack(loc, text);
  check(p.result.outcome != outcome::internal_error, "the new file reads back as the changes say");
  check(p.result.from_po || p.result.outcome == outcome::refused, "the bytes went the PO route");
  if (status == po::read_status::refused)
    check(p.result.outcome == outcome::refused, "a file the reader refuses is refused");
  if (p.result.outcome == outcome::success) {
    check(status == po::read_status::ok, "a file packed was read");
    const po_figures_in& f = p.result.po;
    check(f.applied + f.fuzzy + f.untranslated + f.source_changed + f.no_such_key == catalog.entries.size(),
          "every message is counted once");
    check(f.applied <= 4, "at most one message for each text");
    check(p.result.figures.changed == 0 || p.bytes != loc, "a change changes the file");
  }
  return 0;
}
