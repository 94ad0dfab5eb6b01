// The PO route in memory: the catalog that the PO writer makes of a LOC file (its keys, its
// texts whole) and what the packer makes of a catalog, as properties over random LOC files
// (texts shared and inside others, tables named twice, two-byte texts with any second
// byte, lone surrogates, control bytes, CRs, empty texts): the template packs to the file
// itself, a random translation packs to exactly its texts, and the pairing of a file with
// its translation packs to that translation.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "loc_builder.h"
#include "memory_io.h"
#include "po/po_reader.h"
#include "programs/po/po_export.h"
#include "random_loc.h"
#include "test_rng.h"
#include "utf8_text.h"

namespace {

using loc_test::append_utf8;
using loc_test::make_loc;
using loc_test::pack;
using loc_test::packed;
using loc_test::rng;

// The catalog of `source` (a template) or of `source` paired with `translated`.
std::string catalog_of(const std::string& source, const std::string* translated = nullptr) {
  const std::vector<char> a(source.begin(), source.end());
  std::vector<char> b;
  if (translated) b.assign(translated->begin(), translated->end());
  loc_test::string_sink out;
  const po_result r = write_catalog(a, "game.loc", translated ? &b : nullptr, "other.loc", out);
  EXPECT_EQ(r.outcome, outcome::success);
  return out.text;
}

// The messages of a catalog by context: source and translation.
struct read_message {
  std::string id, str;
};
std::map<std::string, read_message> messages_of(const std::string& text) {
  std::unique_ptr<char[]> bytes(new char[text.size() + 1]);
  std::memcpy(bytes.get(), text.data(), text.size());
  po::catalog c;
  report::problem_list problems;
  EXPECT_EQ(po::read_po(bytes.get(), text.size(), c, problems), po::read_status::ok)
      << (problems.first.empty() ? "" : problems.first[0].what);
  std::map<std::string, read_message> m;
  for (const po::entry& e : c.entries) {
    EXPECT_TRUE(e.has_context());
    EXPECT_TRUE(
        m.emplace(std::string(e.context()), read_message{std::string(e.id()), std::string(e.str())}).second)
        << "two messages with the context " << e.context();
  }
  return m;
}

// A translation that either kind of text can store, in UTF-8: letters, what PO escapes,
// control bytes, line ends, and for a two-byte text characters beyond Windows-1252 (whose
// UTF-16 units have no zero low byte).
std::string random_translation(rng& r, bool pairs) {
  static constexpr char32_t special[] = {'"',  '\\', '\n', '\r',   '\t', 0x01,
                                         0x1F, 0x7F, 0xE9, 0x20AC, 0x81, '#'};
  static constexpr char32_t wide[] = {0x4E2D, 0x0416, 0x1F601, 0x0105, 0xFFFD, 0x00FF};
  std::string t;
  const size_t size = 1 + (r.one_in(6) ? 70 + r.below(100) : r.below(10));
  for (size_t i = 0; i < size; ++i) {
    if (pairs && r.one_in(5))
      append_utf8(wide[r.below(sizeof wide / sizeof wide[0])], t);
    else if (r.one_in(4))
      append_utf8(special[r.below(sizeof special / sizeof special[0])], t);
    else
      t += static_cast<char>('a' + r.below(26));
  }
  return t;
}

std::string po_escaped(const std::string& s) {
  std::string e;
  for (const char c : s) {
    switch (c) {
      case '\\': e += "\\\\"; break;
      case '"': e += "\\\""; break;
      case '\n': e += "\\n"; break;
      case '\r': e += "\\r"; break;
      case '\t': e += "\\t"; break;
      default: e += c;
    }
  }
  return e;
}

// `pot` with the translations given by context put in: each message's `msgstr ""` line,
// the one after its msgctxt and msgid, replaced.
std::string translated(const std::string& pot, const std::map<std::string, std::string>& by_context) {
  std::string out;
  size_t at = 0;
  std::string context;
  while (at < pot.size()) {
    size_t end = pot.find('\n', at);
    if (end == std::string::npos) end = pot.size();
    const std::string line = pot.substr(at, end - at);
    at = end + 1;
    if (line.rfind("msgctxt \"", 0) == 0) context = line.substr(9, line.size() - 10);
    const auto found = by_context.find(context);
    if (line == "msgstr \"\"" && found != by_context.end()) {
      out += "msgstr \"" + po_escaped(found->second) + "\"\n";
      context.clear();
      continue;
    }
    out += line + "\n";
  }
  return out;
}

std::string problems_of(const pack_result& r) {
  std::string s;
  for (const report::problem& p : r.problems.first)
    s += "line " + std::to_string(p.line) + ": " + p.what + "\n";
  return s;
}

TEST(po_round_trip, the_template_packs_to_the_file_itself) {
  for (uint32_t seed = 1; seed <= 300; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const loc_test::random_file f = loc_test::make_random_loc(seed);
    const packed p = pack(f.bytes, catalog_of(f.bytes));
    ASSERT_EQ(p.result.outcome, outcome::success) << problems_of(p.result);
    EXPECT_TRUE(p.result.from_po);
    EXPECT_EQ(p.result.figures.changed, 0u);
    EXPECT_EQ(p.result.po.applied, 0u);
    EXPECT_TRUE(p.bytes == f.bytes);
  }
}

// Every translation taken, and the template of the new file shows exactly those texts as
// its sources, and the others as they were.
TEST(po_round_trip, a_random_translation_packs_to_exactly_its_texts) {
  for (uint32_t seed = 1; seed <= 300; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const loc_test::random_file f = loc_test::make_random_loc(seed);
    const std::string pot = catalog_of(f.bytes);
    const std::map<std::string, read_message> before = messages_of(pot);
    rng r(seed, 12345u);
    std::map<std::string, std::string> edits;
    for (const auto& [context, m] : before) {
      if (!r.one_in(2)) continue;
      // Every table but the codes table holds two-byte texts.
      edits[context] = random_translation(r, context.rfind("codes/", 0) != 0);
    }
    const packed p = pack(f.bytes, translated(pot, edits));
    ASSERT_EQ(p.result.outcome, outcome::success) << problems_of(p.result);
    EXPECT_EQ(p.result.po.applied, edits.size());
    const std::map<std::string, read_message> after = messages_of(catalog_of(p.bytes));
    for (const auto& [context, m] : before) {
      const auto edit = edits.find(context);
      ASSERT_EQ(after.count(context), 1u) << context;
      EXPECT_EQ(after.at(context).id, edit == edits.end() ? m.id : edit->second) << context;
    }
    EXPECT_EQ(after.size(), before.size());
  }
}

// A file paired with its translation (here: the file packed from a random translation) gives
// a PO file that packs into the file to that translation, byte for byte.
TEST(po_round_trip, a_file_paired_with_its_translation_packs_to_that_translation) {
  for (uint32_t seed = 1; seed <= 200; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const loc_test::random_file f = loc_test::make_random_loc(seed);
    const std::string pot = catalog_of(f.bytes);
    rng r(seed + 1000, 12345u);
    std::map<std::string, std::string> edits;
    for (const auto& [context, m] : messages_of(pot))
      if (r.one_in(3)) edits[context] = random_translation(r, context.rfind("codes/", 0) != 0);
    const packed other = pack(f.bytes, translated(pot, edits));
    ASSERT_EQ(other.result.outcome, outcome::success) << problems_of(other.result);

    // A translation marked fuzzy for its line breaks, confirmed as the translator would.
    std::string po = catalog_of(f.bytes, &other.bytes);
    for (size_t at; (at = po.find("\n#, fuzzy\n")) != std::string::npos;) po.erase(at + 1, 9);
    const packed p = pack(f.bytes, po);
    ASSERT_EQ(p.result.outcome, outcome::success) << problems_of(p.result);
    EXPECT_TRUE(p.bytes == other.bytes);
  }
}

}  // namespace
