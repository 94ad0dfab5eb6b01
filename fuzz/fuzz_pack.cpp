// The packer's fuzz target: an XML, mutated, packed with a LOC file in memory, with the
// properties every outcome must have checked on each input. The first byte chooses the
// LOC file:
//   even: the file with every kind of entry, and the rest of the input as its XML;
//   odd:  a random LOC file made from the next four bytes, and its own XML with the rest
//         of the input applied to it as edits (four bytes each: where, what, a byte).
// A broken property is reported on the standard error and aborts, which the fuzzer
// records as a finding.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "loc_files.h"
#include "memory_io.h"
#include "programs/pack/pack.h"
#include "random_loc.h"

namespace {

using loc_test::pack;
using loc_test::packed;

[[noreturn]] void broken(const char* property) {
  std::fprintf(stderr, "fuzz_pack: property broken: %s\n", property);
  std::abort();
}

void check(bool holds, const char* property) {
  if (!holds) broken(property);
}

// Pieces that an edit may put into the XML: references good and bad, markup that the
// packer refuses or skips, line ends and multi-byte characters.
const char* const pieces[] = {
    "&amp;",
    "&#233;",
    "&#x20AC;",
    "&#0;",
    "&nbsp;",
    "&#x110000;",
    "&#xD800;",
    "<![CDATA[x]]>",
    "<!--c-->",
    "\xC3\xA9",
    "\r\n",
    "\r",
    "\n",
    "</string>",
    "<string id=\"1\">",
    "<!DOCTYPE x>",
    "\xEF\xBB\xBF",
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>",
    "<?pi x?>",
    "\xE4\xB8\xAD",
    "&#256;",
    "&#x4E2D;",
    "\x80",
    "\x00",
    "\"",
    "'",
    "&",
    "<",
    ">",
    "--",
    "<?XML version=\"1.0\"?>",
    "<?xml version=\"1.0\" encoding=\"us-ascii\" standalone=\"no\"?>",
    "&#xFFFE;",
    "\xEF\xBF\xBF",
    "&#00000000000000000000000000000000000000000000000065;",
};

std::string edited(std::string xml, const uint8_t* edits, size_t size) {
  for (size_t i = 0; i + 4 <= size; i += 4) {
    const size_t at = xml.empty() ? 0 : (edits[i] | size_t{edits[i + 1]} << 8) % (xml.size() + 1);
    const uint8_t arg = edits[i + 3];
    switch (edits[i + 2] % 4) {
      case 0:
        if (at < xml.size()) xml[at] = static_cast<char>(arg);
        break;
      case 1: xml.insert(at, 1, static_cast<char>(arg)); break;
      case 2:
        if (at < xml.size()) xml.erase(at, 1 + arg % 4);
        break;
      case 3: {
        const char* piece = pieces[arg % (sizeof pieces / sizeof pieces[0])];
        xml.insert(at, piece, *piece ? std::strlen(piece) : 1);
        break;
      }
    }
  }
  return xml;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string loc;
  std::string xml;
  bool own_xml = false;
  if (data[0] % 2 == 0) {
    loc = loc_test::every_kind_of_entry();
    xml.assign(reinterpret_cast<const char*>(data) + 1, size - 1);
    own_xml = xml == loc_test::every_kind_of_entry_xml;
  } else {
    if (size < 5) return 0;
    uint32_t seed = 0;
    std::memcpy(&seed, data + 1, 4);
    loc = loc_test::make_random_loc(seed).bytes;
    const loc_test::converted c = loc_test::convert_bytes(loc);
    check(c.result == outcome::success, "a random LOC file converts");
    xml = edited(c.text, data + 5, size - 5);
    own_xml = xml == c.text;
  }

  const packed p = pack(loc, xml);
  switch (p.result.outcome) {
    case outcome::success: {
      const loc_test::converted out = loc_test::convert_bytes(p.bytes);
      check(out.result == outcome::success, "the new file converts");
      check(p.bytes.size() == loc.size() + p.result.figures.bytes_added,
            "the figures give the file's growth");
      check(p.result.figures.in_place + p.result.figures.moved == p.result.figures.changed,
            "every change is in place or moved");
      if (p.result.figures.changed == 0) check(p.bytes == loc, "nothing changed gives the file back");
      const packed again = pack(p.bytes, out.text);
      check(again.result.outcome == outcome::success && again.result.figures.changed == 0 &&
                again.bytes == p.bytes,
            "the new file packed with its own XML comes back as it is");
      break;
    }
    case outcome::refused:
      check(!own_xml, "a LOC file's own XML is never refused");
      check(p.result.problems.total > 0, "a refusal says why");
      check(p.result.problems.first.size() ==
                std::min<size_t>(p.result.problems.total, report::problem_list::kept),
            "the first problems are kept");
      for (const report::problem& problem : p.result.problems.first)
        check(problem.line >= 1 && !problem.what.empty() &&
                  problem.what.find_first_of("\r\n") == std::string::npos,
              "each problem is one line with a line number");
      break;
    case outcome::out_of_memory: break;
    default: broken("packing in memory succeeds, is refused or runs out of memory");
  }
  if (own_xml) check(p.result.outcome == outcome::success, "a LOC file's own XML packs");
  return 0;
}
