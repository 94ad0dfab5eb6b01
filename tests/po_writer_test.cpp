// The PO text form: exact bytes for headers and messages, across the writer's block edges,
// and a sink that refuses a block.
#include "po/po_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "case_name.h"
#include "memory_io.h"

namespace {

std::string written_header(const po::header& h) {
  loc_test::string_sink sink;
  po::writer w(sink);
  w.write_header(h);
  EXPECT_TRUE(w.finish());
  return sink.text;
}

std::string written(const std::vector<po::message>& messages) {
  loc_test::string_sink sink;
  po::writer w(sink);
  for (const po::message& m : messages) w.write_message(m);
  EXPECT_TRUE(w.finish());
  return sink.text;
}

TEST(po_writer, header_and_message) {
  loc_test::string_sink sink;
  po::writer w(sink);
  w.write_header({{"first header comment", "second header comment"},
                  {{"Project-Id-Version", "english.loc"}, {"MIME-Version", "1.0"}}});
  w.write_message({"first comment line\nsecond comment line\n", "MENU:1003", "MENU/1003", "Options", ""});
  ASSERT_TRUE(w.finish());
  EXPECT_EQ(sink.text,
            "# first header comment\n"
            "# second header comment\n"
            "msgid \"\"\n"
            "msgstr \"\"\n"
            "\"Project-Id-Version: english.loc\\n\"\n"
            "\"MIME-Version: 1.0\\n\"\n"
            "\n"
            "#. first comment line\n"
            "#. second comment line\n"
            "#: MENU:1003\n"
            "msgctxt \"MENU/1003\"\n"
            "msgid \"Options\"\n"
            "msgstr \"\"\n");
}

TEST(po_writer, header_with_empty_comment_and_escaped_field) {
  EXPECT_EQ(written_header({{"", "x"}, {{"Name \"q\"", "a\\b\tc"}}}),
            "#\n"
            "# x\n"
            "msgid \"\"\n"
            "msgstr \"\"\n"
            "\"Name \\\"q\\\": a\\\\b\\tc\\n\"\n");
  EXPECT_EQ(written_header({}), "msgid \"\"\nmsgstr \"\"\n");
}

struct message_case {
  const char* name;
  po::message m;
  std::string text;  // what follows the message's empty line
};

const std::string long_line(10000, 'x');
const std::string long_text = "a\n" + long_line;

const message_case message_cases[] = {
    {"plain", {"", "", "", "Options", ""}, "msgid \"Options\"\nmsgstr \"\"\n"},
    {"translated", {"", "", "", "Options", "Optionen"}, "msgid \"Options\"\nmsgstr \"Optionen\"\n"},
    {"each_escape", {"", "", "", "\\ \" \t \r \n", ""}, "msgid \"\\\\ \\\" \\t \\r \\n\"\nmsgstr \"\"\n"},
    {"escapes_together", {"", "", "", "\\\\\"\"\t\r", ""}, "msgid \"\\\\\\\\\\\"\\\"\\t\\r\"\nmsgstr \"\"\n"},
    {"control_bytes_raw",
     {"", "", "", "\x01\x02\x03\x05\x06\x0E\x1B\x1F\x7F", ""},
     "msgid \"\x01\x02\x03\x05\x06\x0E\x1B\x1F\x7F\"\nmsgstr \"\"\n"},
    // BEL, BS, VT and FF as U+2407, U+2408, U+240B and U+240C, in every string.
    {"control_pictures",
     {"", "", "k\x07",
      "a\x07"
      "b\x08"
      "c\x0B"
      "d\x0C",
      "\x0C\x0C"},
     "msgctxt \"k\xE2\x90\x87\"\nmsgid \"a\xE2\x90\x87"
     "b\xE2\x90\x88"
     "c\xE2\x90\x8B"
     "d\xE2\x90\x8C\"\n"
     "msgstr \"\xE2\x90\x8C\xE2\x90\x8C\"\n"},
    // No string line begins "_:", which the Translate Toolkit reads as a context note.
    {"note_mark_first", {"", "", "", "_: x", ""}, "msgid \"\"\n\"_\"\n\": x\"\nmsgstr \"\"\n"},
    {"note_mark_alone", {"", "", "", "_:", "_:"}, "msgid \"\"\n\"_\"\n\":\"\nmsgstr \"\"\n\"_\"\n\":\"\n"},
    {"note_mark_after_lf",
     {"", "", "", "a\n_:b\n_:\n_", ""},
     "msgid \"\"\n\"a\\n\"\n\"_\"\n\":b\\n\"\n\"_\"\n\":\\n\"\n\"_\"\nmsgstr \"\"\n"},
    {"note_mark_in_context",
     {"", "", "_:/1", "x", ""},
     "msgctxt \"\"\n\"_\"\n\":/1\"\nmsgid \"x\"\nmsgstr \"\"\n"},
    {"underscore_not_a_note",
     {"", "", "", "_x :_: _", "a\n_ :"},
     "msgid \"_x :_: _\"\nmsgstr \"\"\n\"a\\n\"\n\"_ :\"\n"},
    {"cr_lf_inside", {"", "", "", "one\r\ntwo", ""}, "msgid \"\"\n\"one\\r\\n\"\n\"two\"\nmsgstr \"\"\n"},
    {"cr_lf_at_end", {"", "", "", "one\r\n", ""}, "msgid \"one\\r\\n\"\nmsgstr \"\"\n"},
    {"leading_lf", {"", "", "", "\nabc", ""}, "msgid \"\"\n\"\\n\"\n\"abc\"\nmsgstr \"\"\n"},
    {"trailing_lf_one_line", {"", "", "", "abc\n", ""}, "msgid \"abc\\n\"\nmsgstr \"\"\n"},
    {"only_lf", {"", "", "", "\n", ""}, "msgid \"\\n\"\nmsgstr \"\"\n"},
    {"two_lfs", {"", "", "", "\n\n", ""}, "msgid \"\"\n\"\\n\"\n\"\\n\"\nmsgstr \"\"\n"},
    {"pieces_end_after_lf",
     {"", "", "", "a\nb\n\nc\n", "x\ny"},
     "msgid \"\"\n\"a\\n\"\n\"b\\n\"\n\"\\n\"\n\"c\\n\"\nmsgstr \"\"\n\"x\\n\"\n\"y\"\n"},
    {"long_line_not_wrapped", {"", "", "", long_line, ""}, "msgid \"" + long_line + "\"\nmsgstr \"\"\n"},
    {"long_piece_not_wrapped",
     {"", "", "", long_text, ""},
     "msgid \"\"\n\"a\\n\"\n\"" + long_line + "\"\nmsgstr \"\"\n"},
    {"utf8_and_replacement_character",
     {"", "", "", "\xC3\xA9t\xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x98\x80 \xEF\xBF\xBD \xC2\x85 \xE2\x80\xA8", ""},
     "msgid \"\xC3\xA9t\xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x98\x80 \xEF\xBF\xBD \xC2\x85 \xE2\x80\xA8\"\nmsgstr "
     "\"\"\n"},
    {"context_escaped_and_split",
     {"", "", "A\"\nB", "x", ""},
     "msgctxt \"\"\n\"A\\\"\\n\"\n\"B\"\nmsgid \"x\"\nmsgstr \"\"\n"},
    {"reference_without_context", {"", "MENU:7", "", "x", ""}, "#: MENU:7\nmsgid \"x\"\nmsgstr \"\"\n"},
    {"comments_without_reference",
     {"one\ntwo\nthree\n", "", "", "x", ""},
     "#. one\n#. two\n#. three\nmsgid \"x\"\nmsgstr \"\"\n"},
    {"empty_comment_line_and_last_without_lf",
     {"one\n\nlast", "", "", "x", ""},
     "#. one\n#.\n#. last\nmsgid \"x\"\nmsgstr \"\"\n"},
};

void PrintTo(const message_case& c, std::ostream* os) { *os << c.name; }

class message_rule : public testing::TestWithParam<message_case> {};

TEST_P(message_rule, writes_exact_bytes) { EXPECT_EQ(written({GetParam().m}), "\n" + GetParam().text); }

INSTANTIATE_TEST_SUITE_P(po_writer, message_rule, testing::ValuesIn(message_cases), loc_test::case_name());

// Plain text is copied eight bytes at a time: each escaped byte, and the raw bytes next to
// them in value, at every place in and after such a group of eight, among bytes above 0x7F
// (as UTF-8 text holds many).
TEST(po_writer, escaped_byte_anywhere_among_plain_ones) {
  const std::pair<char, std::string> bytes[] = {{'\\', "\\\\"},
                                                {'"', "\\\""},
                                                {'\t', "\\t"},
                                                {'\r', "\\r"},
                                                {'\x0E', "\x0E"},
                                                {'\x08', "\xE2\x90\x88"},
                                                {'\x0C', "\xE2\x90\x8C"},
                                                {'\x0D', "\\r"},
                                                {'\x06', "\x06"},
                                                {'!', "!"},
                                                {'#', "#"},
                                                {'[', "["},
                                                {']', "]"},
                                                {'\x80', "\x80"},
                                                {'\xFF', "\xFF"}};
  for (const auto& [byte, as_written] : bytes) {
    for (size_t at = 0; at < 17; ++at) {
      std::string id(17, '\xC3'), line(17, '\xC3');
      id[at] = byte;
      line.replace(at, 1, as_written);
      EXPECT_EQ(written({{"", "", "", id, ""}}), "\nmsgid \"" + line + "\"\nmsgstr \"\"\n")
          << static_cast<int>(byte) << " at " << at;
    }
  }
}

// Many blocks' worth of messages come out as the same messages written 40 at a time by
// writers of their own (whose blocks end elsewhere), whatever falls on a block edge:
// strings of escaped bytes only (each doubling), a string longer than a block, and lines
// of every length in between.
TEST(po_writer, blocks_join_to_the_messages_written_a_few_at_a_time) {
  const std::string quotes(1500000, '"'), lfs(700001, '\n');
  std::vector<std::string> texts;
  for (int i = 0; i < 6000; ++i)
    texts.push_back(std::string(static_cast<size_t>(i % 300), "a\\\n\t\""[i % 5]));
  std::vector<po::message> messages;
  for (size_t i = 0; i < texts.size(); ++i) {
    messages.push_back(
        {i % 3 ? "" : "c\n", i % 2 ? "R:1" : "", texts[i], "id", texts[(i * 7) % texts.size()]});
    if (i == 3000) messages.push_back({"", "", "", quotes, lfs});
  }
  std::string expected;
  for (size_t i = 0; i < messages.size(); i += 40)
    expected += written({messages.begin() + static_cast<std::ptrdiff_t>(i),
                         messages.begin() + static_cast<std::ptrdiff_t>(std::min(i + 40, messages.size()))});
  loc_test::string_sink sink;
  po::writer w(sink);
  for (const po::message& m : messages) w.write_message(m);
  ASSERT_TRUE(w.finish());
  EXPECT_GT(sink.writes, 5);
  // Compared as a whole: a diff of megabytes would take the test's time.
  EXPECT_EQ(sink.text.size(), expected.size());
  EXPECT_TRUE(sink.text == expected);
}

// A message too long to be written into one block in one go is laid out as a short one,
// every part of it kept: a string of escaped bytes and pictures longer than a block, and a
// split string whose pieces are longer than a block (one of them beginning "_:"), with
// comments, reference, fuzzy mark and context around them.
TEST(po_writer, message_longer_than_a_block) {
  const size_t n = 700000;
  std::string quotes, escaped_quotes;
  for (size_t k = 0; k < n; ++k) {
    quotes += k % 3 ? '"' : '\f';
    escaped_quotes += k % 3 ? "\\\"" : "\xE2\x90\x8C";
  }
  const std::string piece(n, 'b'), str = "a\n" + piece + "\n_:" + piece;
  po::message m{"one\ntwo", "R:1", "C\nD", quotes, str};
  m.fuzzy = true;
  const std::string text = written({m});
  const std::string expected = "\n#. one\n#. two\n#: R:1\n#, fuzzy\nmsgctxt \"\"\n\"C\\n\"\n\"D\"\nmsgid \"" +
                               escaped_quotes + "\"\nmsgstr \"\"\n\"a\\n\"\n\"" + piece +
                               "\\n\"\n\"_\"\n\":" + piece + "\"\n";
  EXPECT_EQ(text.size(), expected.size());
  EXPECT_TRUE(text == expected);
  // The same message short enough for one block: the same layout.
  po::message short_m{"one\ntwo", "R:1", "C\nD", "\"\f", "a\nb\n_:b"};
  short_m.fuzzy = true;
  EXPECT_EQ(written({short_m}),
            "\n#. one\n#. two\n#: R:1\n#, fuzzy\nmsgctxt \"\"\n\"C\\n\"\n\"D\"\nmsgid \"\\\"\xE2\x90\x8C\"\n"
            "msgstr \"\"\n\"a\\n\"\n\"b\\n\"\n\"_\"\n\":b\"\n");
}

// A sink that takes `good` blocks and refuses every later one.
class refusing_after : public platform::byte_sink {
 public:
  explicit refusing_after(int good) : good_(good) {}
  bool write(const char*, size_t n) override {
    ++writes;
    bytes += n;
    return writes <= good_;
  }
  int writes = 0;
  size_t bytes = 0;

 private:
  int good_;
};

TEST(po_writer, refused_block_fails_and_stops_writing) {
  for (const int good : {0, 1}) {
    SCOPED_TRACE(good);
    refusing_after sink(good);
    po::writer w(sink);
    w.write_header({{"c"}, {{"A", "b"}}});
    for (int i = 0; i < 200000; ++i) w.write_message({"", "", "", "some text to fill blocks", ""});
    EXPECT_FALSE(w.finish());
    EXPECT_FALSE(w.finish());
    EXPECT_EQ(sink.writes, good + 1);
  }
  // A refused last block, handed on by finish() alone.
  refusing_after sink(0);
  po::writer w(sink);
  w.write_message({"", "", "", "x", ""});
  EXPECT_EQ(sink.writes, 0);
  EXPECT_FALSE(w.finish());
  EXPECT_EQ(sink.writes, 1);
}

}  // namespace
