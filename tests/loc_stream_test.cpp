// The reading rules of the LOC input stream, one row per rule.
#include "loc/loc_stream.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "case_name.h"
#include "loc_builder.h"
#include "memory_io.h"

namespace {

using loc::loc_stream;

struct rule {
  const char* name;
  std::string file;
  // Runs operations on the stream and describes what they produced.
  std::function<std::string(loc_stream&)> ops;
  std::string result;
  int64_t tell;
  bool at_end;
  bool failed;
};

std::string int_text(loc_stream& s) {
  int32_t v = 7;  // a blocked read leaves it
  s.read_int(v);
  return std::to_string(v);
}

// Texts are read in their two steps: measured, then stored.
std::string text_of(loc_stream& s) {
  std::string text(s.text_size(0), '?');
  s.read_text(&text[0], text.size(), 0);
  return text;
}

std::string wide_text_of(loc_stream& s) {
  std::string text(s.wide_text_size(), '?');
  s.read_wide_text(&text[0], text.size());
  return text;
}

// Bytes that differ from one offset to the next, so that a text put together from the
// wrong places shows.
std::string varied(size_t n) {
  std::string bytes(n, 0);
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>('a' + i % 23);
  return bytes;
}

// Reads a text with `read` and answers "same" if it is `expected`.
std::string same_as(const std::string& expected, std::string (*read)(loc_stream&), loc_stream& s) {
  const std::string text = read(s);
  return text == expected ? "same" : "differs, " + std::to_string(text.size()) + " bytes";
}

// `chars` as a sub-directory text's pairs, each first byte followed by the second byte 1.
std::string pairs(const std::string& chars) {
  std::string bytes;
  for (char c : chars) bytes += std::string{c, '\x01'};
  return bytes;
}

// The stream's block size, which the build sets: the rows at block edges follow it.
constexpr size_t block = loc_stream::block_size;

std::string byte_of(loc_stream& s) {
  char c = '?';
  s.read_byte(c);
  return std::string(1, c);
}

const rule rules[] = {
    {"int of exactly the last four bytes sets nothing", "\x01\x02\x03\x04",
     [](loc_stream& s) { return int_text(s); }, "67305985", 4, false, false},
    {"negative int", "\xFE\xFF\xFF\xFF", [](loc_stream& s) { return int_text(s); }, "-2", 4, false, false},
    {"int with three bytes left sets end and failed", "\x01\x02\x03",
     [](loc_stream& s) {
       int_text(s);
       return "";
     },
     "", -1, true, true},
    {"int after the last byte", "\x01\x02\x03\x04",
     [](loc_stream& s) {
       int_text(s);
       return int_text(s);
     },
     "7", -1, true, true},
    {"field is stored as it is", std::string("EN\0\x01", 4),
     [](loc_stream& s) {
       char f[4];
       s.read_field(f);
       return std::string(f, 4);
     },
     std::string("EN\0\x01", 4), 4, false, false},
    {"failed stream ignores seeks and blocks reads", "abcd",
     [](loc_stream& s) {
       s.seek(-1);
       s.seek(0);
       return int_text(s);
     },
     "7", -1, false, true},
    {"seek beyond the end is accepted", "abcd",
     [](loc_stream& s) {
       s.seek(100);
       return "";
     },
     "", 100, false, false},
    {"read beyond the end meets the end", "abcd",
     [](loc_stream& s) {
       s.seek(100);
       return int_text(s);
     },
     "7", -1, true, true},
    {"skip beyond the end never fails", "a",
     [](loc_stream& s) {
       s.skip(5);
       return "";
     },
     "", 5, false, false},
    {"text ended by the delimiter", std::string("ab\0c", 4), [](loc_stream& s) { return text_of(s); }, "ab",
     3, false, false},
    {"delimiter as the last byte sets nothing", std::string("ab\0", 3),
     [](loc_stream& s) { return text_of(s); }, "ab", 3, false, false},
    {"empty text", std::string("\0x", 2), [](loc_stream& s) { return text_of(s); }, "", 1, false, false},
    {"text running to the end sets only the end flag", "ab", [](loc_stream& s) { return text_of(s); }, "ab",
     2, true, false},
    {"text read at the end takes nothing and fails", "ab",
     [](loc_stream& s) {
       s.seek(2);
       return text_of(s);
     },
     "", -1, true, true},
    {"seek never clears the end flag", "ab",
     [](loc_stream& s) {
       text_of(s);
       s.seek(0);
       return "";
     },
     "", 0, true, false},
    {"read after a seek back is still blocked by the end flag", "ab",
     [](loc_stream& s) {
       text_of(s);
       s.seek(0);
       return byte_of(s);
     },
     "?", -1, true, true},
    {"blocked text is empty", "abcd",
     [](loc_stream& s) {
       s.seek(-1);
       return text_of(s);
     },
     "", -1, false, true},
    {"measuring sets nothing and keeps the position", "ab",
     [](loc_stream& s) {
       s.seek(1);
       return std::to_string(s.text_size(0)) + " " + std::to_string(s.wide_text_size());
     },
     "1 1", 1, false, false},
    {"measuring a blocked stream gives nothing", "ab",
     [](loc_stream& s) {
       text_of(s);
       s.seek(0);
       return std::to_string(s.text_size(0)) + " " + std::to_string(s.wide_text_size());
     },
     "0 0", 0, true, false},
    {"text ending at a block edge", varied(block - 1) + std::string("\0y", 2),
     [](loc_stream& s) { return same_as(varied(block - 1), text_of, s); }, "same", block, false, false},
    {"delimiter first in the next block", varied(block) + std::string("\0y", 2),
     [](loc_stream& s) { return same_as(varied(block), text_of, s); }, "same", block + 1, false, false},
    {"text running to the end at a block edge", varied(block),
     [](loc_stream& s) { return same_as(varied(block), text_of, s); }, "same", block, true, false},
    {"text over more blocks than are cached", varied(6 * block) + std::string("\0", 1),
     [](loc_stream& s) { return same_as(varied(6 * block), text_of, s); }, "same", 6 * block + 1, false,
     false},
    {"wide text over more blocks than are cached", pairs(varied(3 * block)) + std::string("\0\0", 2),
     [](loc_stream& s) { return same_as(varied(3 * block), wide_text_of, s); }, "same", 6 * block + 2, false,
     false},
    {"wide text keeps the first byte of each pair", std::string("H\0i\x01\0\x02x", 7),
     [](loc_stream& s) { return wide_text_of(s); }, "Hi", 6, false, false},
    {"wide text ended by a zero first byte as the last byte", std::string("H\0\0", 3),
     [](loc_stream& s) { return wide_text_of(s); }, "H", 4, false, false},
    {"wide text running to the end fails", std::string("H\0i", 3),
     [](loc_stream& s) { return wide_text_of(s); }, "Hi", -1, true, true},
    {"blocked wide text is emptied", "H",
     [](loc_stream& s) {
       s.seek(-1);
       return wide_text_of(s);
     },
     "", -1, false, true},
    {"byte of the last byte sets nothing", "a", [](loc_stream& s) { return byte_of(s); }, "a", 1, false,
     false},
    {"byte at the end keeps the variable", "a",
     [](loc_stream& s) {
       byte_of(s);
       char c = 'k';
       s.read_byte(c);
       return std::string(1, c);
     },
     "k", -1, true, true},
    {"int across a block boundary", std::string(block - 2, 'x') + std::string("\x01\x00\x00\x80", 4),
     [](loc_stream& s) {
       s.seek(static_cast<int64_t>(block - 2));
       return int_text(s);
     },
     "-2147483647", block + 2, false, false},
    {"text across a block edge", varied(block + block / 4) + std::string("\0", 1),
     [](loc_stream& s) { return same_as(varied(block + block / 4), text_of, s); }, "same",
     block + block / 4 + 1, false, false},
    // The second step stores the text at the position, whatever was measured last.
    {"text stored after another of its size was measured", std::string("ab\0cd\0", 6),
     [](loc_stream& s) {
       std::string text(s.text_size(0), '?');
       s.seek(3);
       s.text_size(0);
       s.seek(0);
       s.read_text(&text[0], text.size(), 0);
       return text;
     },
     "ab", 3, false, false},
    {"wide text stored after another of its size was measured",
     pairs("ab") + std::string("\0\0", 2) + pairs("cd") + std::string("\0\0", 2),
     [](loc_stream& s) {
       std::string text(s.wide_text_size(), '?');
       s.seek(6);
       s.wide_text_size();
       s.seek(0);
       s.read_wide_text(&text[0], text.size());
       return text;
     },
     "ab", 6, false, false},
};

void PrintTo(const rule& r, std::ostream* os) { *os << r.name; }

class reading_rules : public testing::TestWithParam<rule> {};

TEST_P(reading_rules, hold) {
  const rule& r = GetParam();
  loc_test::memory_source src(r.file);
  loc_stream s(src);
  EXPECT_EQ(r.ops(s), r.result);
  EXPECT_EQ(s.tell(), r.tell);
  EXPECT_EQ(s.at_end(), r.at_end);
  EXPECT_EQ(s.failed(), r.failed);
  EXPECT_FALSE(s.read_failed()) << "no read of the input failed";
}

// Each rule once more for every read of the input it makes, with that one read failing
// and every other one giving the bytes: the stream fails at that read, whichever step
// makes it, and stays failed, so that nothing read after it can pass for good.
TEST_P(reading_rules, fail_at_any_failed_read) {
  const rule& r = GetParam();
  loc_test::failing_once counted(r.file, 0);
  {
    loc_stream s(counted);
    r.ops(s);
  }
  for (int bad = 1; bad <= counted.reads; ++bad) {
    SCOPED_TRACE(testing::Message() << "read " << bad << " of " << counted.reads << " failing");
    loc_test::failing_once src(r.file, bad);
    loc_stream s(src);
    const std::string result = r.ops(s);
    EXPECT_TRUE(s.failed()) << "gave \"" << result << "\" from a stream that has not failed";
    EXPECT_EQ(s.tell(), -1);
    EXPECT_TRUE(s.read_failed());
  }
}

INSTANTIATE_TEST_SUITE_P(loc_stream, reading_rules, testing::ValuesIn(rules), loc_test::case_name());

TEST(loc_stream, system_read_failure_sets_only_failed) {
  loc_test::failing_from src("", 0);
  loc_stream s(src);
  int32_t v = 0;
  s.read_int(v);
  EXPECT_TRUE(s.failed());
  EXPECT_TRUE(s.read_failed());
  EXPECT_FALSE(s.at_end());
  EXPECT_EQ(s.tell(), -1);
}

// A file that changes between a text's two steps: the second step stores what was measured
// at most, and a text that has become shorter fails the stream. The text spans more blocks
// than the stream caches, so the second step reads every block again.
struct changed_case {
  const char* name;
  bool wide;
  std::string after;  // the file once the text is measured; before, long_text times 'a' and its end
  std::string stored;
  int64_t tell;
  bool at_end;
  bool failed;
};

const size_t long_text = 5 * block + block / 32;
// The lengths of the text in the file once it has become shorter: whole, or cut without
// its end.
const size_t short_text = block / 2;
const size_t cut_text = 3 * block;

// The text `chars` followed by the end of a text, of the kind the case reads.
std::string text_bytes(bool wide, const std::string& chars) {
  return wide ? pairs(chars) + std::string("\0\0", 2) : chars + std::string("\0", 1);
}

const changed_case changed_cases[] = {
    {"longer", false, text_bytes(false, std::string(long_text + 5, 'b')), std::string(long_text, 'b'),
     long_text + 1, false, false},
    {"shorter", false, text_bytes(false, std::string(short_text, 'b')),
     std::string(short_text, 'b') + std::string(long_text - short_text, '\0'), -1, false, true},
    {"cut", false, std::string(cut_text, 'b'),
     std::string(cut_text, 'b') + std::string(long_text - cut_text, '\0'), -1, true, true},
    {"wide_longer", true, text_bytes(true, std::string(long_text + 5, 'b')), std::string(long_text, 'b'),
     2 * long_text + 2, false, false},
    {"wide_shorter", true, text_bytes(true, std::string(short_text, 'b')),
     std::string(short_text, 'b') + std::string(long_text - short_text, '\0'), -1, false, true},
    {"wide_cut", true, pairs(std::string(cut_text, 'b')),
     std::string(cut_text, 'b') + std::string(long_text - cut_text, '\0'), -1, true, true},
};

void PrintTo(const changed_case& c, std::ostream* os) { *os << c.name; }

class swapped_source : public platform::byte_source {
 public:
  explicit swapped_source(std::string bytes) : bytes_(std::move(bytes)) {}
  void swap_to(std::string bytes) { bytes_ = loc_test::memory_source(std::move(bytes)); }
  long long read_at(uint64_t offset, char* buf, size_t n) override { return bytes_.read_at(offset, buf, n); }

 private:
  loc_test::memory_source bytes_;
};

class text_changed_between_steps : public testing::TestWithParam<changed_case> {};

TEST_P(text_changed_between_steps, stores_what_was_measured) {
  const changed_case& c = GetParam();
  swapped_source src(text_bytes(c.wide, std::string(long_text, 'a')));
  loc_stream s(src);
  std::string text(c.wide ? s.wide_text_size() : s.text_size(0), '?');
  ASSERT_EQ(text.size(), long_text);
  src.swap_to(c.after);
  if (c.wide) {
    s.read_wide_text(&text[0], text.size());
  } else {
    s.read_text(&text[0], text.size(), 0);
  }
  EXPECT_TRUE(text == c.stored) << "the stored text differs";
  EXPECT_EQ(s.tell(), c.tell);
  EXPECT_EQ(s.at_end(), c.at_end);
  EXPECT_EQ(s.failed(), c.failed);
}

INSTANTIATE_TEST_SUITE_P(loc_stream, text_changed_between_steps, testing::ValuesIn(changed_cases),
                         loc_test::case_name());

// A short text lies whole in one block, which a stored text is mostly taken from without a
// second search; once that block has been read again, the text is checked again.
TEST(loc_stream, text_in_a_block_read_again_is_checked_again) {
  for (const bool wide : {false, true}) {
    SCOPED_TRACE(wide ? "two-byte text" : "codes text");
    const std::string padding(6 * block, 'p');
    swapped_source src(text_bytes(wide, "aaaa") + padding);
    loc_stream s(src);
    std::string text(wide ? s.wide_text_size() : s.text_size(0), '?');
    ASSERT_EQ(text.size(), 4u);
    src.swap_to(text_bytes(wide, "bb") + padding);
    for (int k = 1; k <= 5; ++k) {  // more blocks than are cached
      int32_t v = 0;
      s.seek(int64_t{k} * static_cast<int64_t>(block));
      s.read_int(v);
    }
    s.seek(0);
    if (wide) {
      s.read_wide_text(&text[0], text.size());
    } else {
      s.read_text(&text[0], text.size(), 0);
    }
    EXPECT_EQ(text, std::string("bb\0\0", 4));
    EXPECT_TRUE(s.failed());
  }
}

// The first bytes of the pairs read one at a time, as the rules define a wide text.
std::string wide_text_bytewise(loc_stream& s) {
  std::string text;
  for (;;) {
    char c = 0;
    s.read_byte(c);
    if (s.failed() || c == 0) break;
    text.push_back(c);
    s.skip(1);
  }
  s.skip(1);
  return text;
}

// Wherever a wide text starts and ends against the stream's blocks and the end of the
// input, and wherever the input's reads fail, reading it whole gives what reading it byte
// by byte gives: the same text, but for one that a failed read has cut (a failed measure
// gives no size), and the same position and flags.
TEST(loc_stream, wide_text_matches_bytewise_reading) {
  for (size_t start : {block - 5, block - 4, block - 1, block, 2 * block - 3}) {
    for (size_t chars : {0, 1, 2, 3, 15, 16, 17, 32, 40}) {
      // What follows the characters: a zero first byte with a second byte, the input ending
      // after a zero first byte, after a whole pair, after a lone first byte, or after a
      // block of non-zero bytes.
      for (const std::string& ending :
           {std::string("\0\x05", 2) + std::string(block, 'y'), std::string(1, '\0'), std::string(),
            std::string("z"), std::string(block + 1, 'y')}) {
        for (uint64_t bad : {uint64_t{0}, uint64_t{block}, uint64_t{2 * block}, UINT64_MAX}) {
          std::string file(start, 'x');
          for (size_t k = 0; k < chars; ++k) file += std::string{static_cast<char>('a' + k), '\x01'};
          file += ending;
          loc_test::failing_from whole_src(file, bad), bytewise_src(file, bad);
          loc_stream whole(whole_src), bytewise(bytewise_src);
          whole.seek(static_cast<int64_t>(start));
          bytewise.seek(static_cast<int64_t>(start));
          SCOPED_TRACE(testing::Message() << "start " << start << " chars " << chars << " ending of "
                                          << ending.size() << " bytes, reads failing from " << bad);
          const std::string text = wide_text_of(whole);
          const std::string text_bytewise = wide_text_bytewise(bytewise);
          if (!bytewise.read_failed()) {
            EXPECT_EQ(text, text_bytewise);
          }
          EXPECT_EQ(whole.tell(), bytewise.tell());
          EXPECT_EQ(whole.at_end(), bytewise.at_end());
          EXPECT_EQ(whole.failed(), bytewise.failed());
          EXPECT_EQ(whole.read_failed(), bytewise.read_failed());
        }
      }
    }
  }
}

// Jumps between more places than the stream caches blocks for still read the right bytes.
TEST(loc_stream, jumps_across_many_blocks) {
  const size_t apart = block + block / 2;
  loc_test::loc_bytes file;
  for (int32_t k = 0; k < 6; ++k) file.i32(k).zeros(apart - 4);
  loc_test::memory_source src(file.str());
  loc_stream s(src);
  for (int32_t k : {0, 5, 1, 4, 2, 3, 0, 5, 3, 1}) {
    int32_t v = -1;
    s.seek(int64_t{k} * static_cast<int64_t>(apart));
    s.read_int(v);
    EXPECT_EQ(v, k);
  }
  EXPECT_FALSE(s.failed());
}

// An entry list read through a second cursor and the texts it points at through the
// stream's own give, read for read, what one cursor seeking between the two places gives,
// as the walk once read them: the same values and texts, positions and flags, wherever the
// input's reads fail or the input ends. The texts lie over more blocks than are cached, out
// of order, so that loading them would replace the entry list's block were it not kept.
TEST(stream_cursor, two_cursors_read_as_one_seeking_between_places) {
  const int32_t count = 40;
  const size_t list_at = block - 12;  // the entry list crosses a block edge
  const size_t texts_at = list_at + 8 * count + block;
  std::vector<int32_t> text_at(count);
  loc_test::loc_bytes texts;
  for (int32_t k = 0; k < count; ++k) {
    text_at[static_cast<size_t>(k * 7 % count)] = static_cast<int32_t>(texts_at + texts.size());
    texts.raw(varied(static_cast<size_t>(k) * block / 8 + 3)).byte(0);
  }
  loc_test::loc_bytes file;
  file.raw(varied(list_at));
  for (int32_t k = 0; k < count; ++k) file.i32(k + 1000).i32(text_at[static_cast<size_t>(k)]);
  file.raw(varied(texts_at - file.size())).raw(texts.str());
  const std::string whole = file.str();
  ASSERT_GT(whole.size(), 8 * block);

  // The input cut inside a text (the last one runs to the end) or inside the entry list.
  for (const size_t size : {whole.size(), whole.size() - 2, list_at + 8 * 5 + 3}) {
    for (const uint64_t bad :
         {UINT64_MAX, uint64_t{list_at + 8 * 20}, uint64_t{texts_at + whole.size()} / 2}) {
      SCOPED_TRACE(testing::Message() << "input of " << size << " bytes, reads failing from " << bad);
      const std::string bytes = whole.substr(0, size);
      loc_test::failing_from one_src(bytes, bad), two_src(bytes, bad);
      loc_stream one(one_src), two(two_src);
      loc::stream_cursor entries(two);
      one.seek(static_cast<int64_t>(list_at));
      entries.seek(static_cast<int64_t>(list_at));
      for (int32_t k = 0; k < count; ++k) {
        SCOPED_TRACE(testing::Message() << "entry " << k);
        int32_t id_one = -1, at_one = -1, id_two = -1, at_two = -1;
        one.read_int(id_one);
        one.read_int(at_one);
        const int64_t back = one.tell();
        entries.read_int(id_two);
        entries.read_int(at_two);
        ASSERT_EQ(entries.tell(), back);
        ASSERT_EQ(id_two, id_one);
        ASSERT_EQ(at_two, at_one);
        one.seek(at_one);
        two.seek(at_two);
        ASSERT_EQ(text_of(two), text_of(one));
        ASSERT_EQ(two.tell(), one.tell());
        one.seek(back);
        entries.seek(back);
        ASSERT_EQ(entries.tell(), one.tell());
        ASSERT_EQ(two.at_end(), one.at_end());
        ASSERT_EQ(entries.failed(), one.failed());
      }
    }
  }
}

// Counts the reads of the input that start at each offset.
class counting_source : public platform::byte_source {
 public:
  explicit counting_source(std::string bytes) : bytes_(std::move(bytes)) {}
  long long read_at(uint64_t offset, char* buf, size_t n) override {
    ++reads[offset];
    return bytes_.read_at(offset, buf, n);
  }
  std::map<uint64_t, int> reads;

 private:
  loc_test::memory_source bytes_;
};

// The block a cursor reads from stays loaded while the other cursor loads more blocks than
// are cached, and a block that neither reads from any more is the one replaced.
TEST(stream_cursor, keeps_its_block_while_the_other_moves) {
  counting_source src(varied(10 * block));
  loc_stream s(src);
  loc::stream_cursor entries(s);
  char c = 0;
  entries.read_byte(c);
  for (size_t k = 1; k < 10; ++k) {
    s.seek(static_cast<int64_t>(k * block));
    s.read_byte(c);
    EXPECT_EQ(c, varied(10 * block)[k * block]);
    entries.read_byte(c);
    EXPECT_EQ(c, varied(block)[k]);
  }
  EXPECT_EQ(src.reads[0], 1) << "the entry cursor's block was read again";
  for (size_t k = 1; k < 10; ++k) EXPECT_EQ(src.reads[k * block], 1) << "block " << k;
}

// One second cursor at a time; once it is closed, another may be opened.
TEST(stream_cursor, one_second_cursor_at_a_time) {
  loc_test::memory_source src("abcd");
  loc_stream s(src);
  {
    loc::stream_cursor first(s);
    EXPECT_THROW(loc::stream_cursor again(s), std::logic_error);
  }
  loc::stream_cursor next(s);
  char c = 0;
  next.seek(2);
  next.read_byte(c);
  EXPECT_EQ(c, 'c');
}

}  // namespace
