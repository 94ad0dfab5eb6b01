// The pool under the tree: blocks of every size keep their bytes while the document lives,
// the ceiling counts what the blocks hold, and the memory goes back once no document holds
// a block.
#include "xml/pool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "xml/document.h"

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace {

using rapidxml::xml_document;

struct filled {
  char* text;
  size_t size;
  char byte;
};

// Room for `size` bytes from `doc`'s pool, each set to `byte`.
filled fill(xml_document<>& doc, size_t size, char byte) {
  char* text = xml::allocate_text(doc, size);
  std::memset(text, byte, size);
  return {text, size, byte};
}

bool intact(const filled& f) {
  for (size_t i = 0; i < f.size; ++i)
    if (f.text[i] != f.byte) return false;
  return f.text[f.size] == 0;
}

// Texts from a few bytes to more than a large region holds, so that blocks are carved from
// several regions, end at a region's end, and get mappings of their own.
TEST(pool, texts_of_every_size_keep_their_bytes_and_go_back_with_the_document) {
  const size_t room = xml::pool_room();
  {
    auto doc = std::make_unique<xml_document<>>();
    xml::limit_pool(*doc);
    std::vector<filled> texts;
    const size_t sizes[] = {1, 100, 65000, 70000, 1 << 20, (33 << 20) + 5, 3 << 20, 200000, 7};
    for (int round = 0; round < 3; ++round)
      for (size_t size : sizes) texts.push_back(fill(*doc, size, static_cast<char>('a' + texts.size() % 26)));
    for (const filled& f : texts) EXPECT_TRUE(intact(f)) << f.size;
    EXPECT_LT(xml::pool_room(), room - 3 * (size_t{33} << 20));
    EXPECT_GT(xml::pool_held(), 3 * (size_t{33} << 20));
  }
  EXPECT_EQ(xml::pool_room(), room);
  EXPECT_EQ(xml::pool_held(), 0u);
}

// Texts that each fill much of a region but not what is left of the last one: every region
// left behind gives back the pages no block has reached, so the address space held is that
// of the texts and, at most, the unused part of one region (32 MiB). Under an address-space
// limit that is what lets a run through that fits with each block mapped on its own.
TEST(pool, regions_left_behind_hold_no_more_than_their_blocks) {
  constexpr size_t text = size_t{20} << 20;
  constexpr size_t region = size_t{32} << 20;
  {
    xml_document<> doc;
    xml::limit_pool(doc);
    std::vector<filled> texts;
    for (int i = 0; i < 4; ++i) {
      texts.push_back(fill(doc, text, static_cast<char>('a' + i)));
      doc.allocate_node(rapidxml::node_element);  // a block of nodes between the texts
    }
    for (const filled& f : texts) EXPECT_TRUE(intact(f));
    EXPECT_LE(xml::pool_held(), 4 * text + region + (size_t{1} << 20));
  }
  EXPECT_EQ(xml::pool_held(), 0u);
}

// Once trimmed, the pool holds the pages its blocks lie in and no more, whatever was left
// of the region they were carved from; blocks taken afterwards keep and get their bytes.
TEST(pool, trimmed_pool_holds_only_the_pages_of_its_blocks) {
  xml_document<> doc;
  xml::limit_pool(doc);
  std::vector<filled> texts;
  for (size_t size : {size_t{100}, size_t{70000}, size_t{3} << 20, size_t{5000}})
    texts.push_back(fill(doc, size, 'k'));
  xml::trim_pool();
  const size_t room_taken = xml::max_pool_size - xml::pool_room();
  EXPECT_LE(xml::pool_held(), room_taken + 2 * (size_t{64} << 10));
  texts.push_back(fill(doc, 200000, 'm'));
  for (const filled& f : texts) EXPECT_TRUE(intact(f));
}

#if defined(__linux__)
// A trimmed region keeps the record of what stays mapped and no more: what the system maps
// later in the range given back is not the pool's, and clearing the document leaves it.
TEST(pool, clearing_a_trimmed_pool_leaves_what_is_mapped_in_the_range_given_back) {
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto mapped = [page](std::uintptr_t at) {
    unsigned char resident = 0;
    return mincore(reinterpret_cast<void*>(at), page, &resident) == 0;
  };
  xml_document<> doc;
  xml::limit_pool(doc);
  const filled text = fill(doc, 100000, 't');  // a block of its own, from the first region
  xml::trim_pool();
  // The first page given back: the one after the block's, which ends a few bytes after
  // the text.
  const auto text_end = reinterpret_cast<std::uintptr_t>(text.text) + text.size + 1;
  std::uintptr_t next = (text_end + page - 1) / page * page;
  if (mapped(next)) next += page;
  ASSERT_FALSE(mapped(next)) << "the region's pages past its blocks are given back";
  void* other = mmap(reinterpret_cast<void*>(next), page, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
  ASSERT_EQ(other, reinterpret_cast<void*>(next));
  std::memset(other, 'o', page);

  doc.clear();
  EXPECT_EQ(xml::pool_held(), 0u);
  ASSERT_TRUE(mapped(next)) << "clearing the document unmapped a page that was not the pool's";
  EXPECT_EQ(static_cast<const char*>(other)[page - 1], 'o');
  munmap(other, page);
}
#endif

// Conversions run one at a time, but the pools of two documents alive together must not
// take each other's memory away.
TEST(pool, one_document_cleared_leaves_the_other_whole) {
  auto first = std::make_unique<xml_document<>>();
  auto second = std::make_unique<xml_document<>>();
  xml::limit_pool(*first);
  xml::limit_pool(*second);
  std::vector<filled> kept;
  for (int i = 0; i < 300; ++i) {
    fill(*first, 40000, 'x');
    kept.push_back(fill(*second, 40000 + static_cast<size_t>(i), 'y'));
  }
  first.reset();
  EXPECT_GT(xml::pool_held(), 0u);
  for (int i = 0; i < 300; ++i) kept.push_back(fill(*second, 30000, 'z'));
  for (const filled& f : kept) EXPECT_TRUE(intact(f));
  second.reset();
  EXPECT_EQ(xml::pool_held(), 0u);
  EXPECT_EQ(xml::pool_room(), xml::max_pool_size);
}

// The ceiling refuses the block that would pass it, whatever memory is at hand, and counts
// the same sizes after a refusal.
TEST(pool, block_past_the_ceiling_is_refused) {
  xml::set_max_pool_size(std::size_t{1} << 20);
  {
    xml_document<> doc;
    xml::limit_pool(doc);
    fill(doc, 500000, 'a');
    const size_t room = xml::pool_room();
    EXPECT_THROW(xml::allocate_text(doc, 600000), std::bad_alloc);
    EXPECT_EQ(xml::pool_room(), room);
    EXPECT_TRUE(intact(fill(doc, 400000, 'b')));
  }
  xml::set_max_pool_size(xml::max_pool_size);
  EXPECT_EQ(xml::pool_held(), 0u);
}

}  // namespace
