// The output names: the extractor's (the first "." of the file name becomes "_", and ".xml"
// is appended), and those the packer and the PO writer append to their input's path.
#include "programs/output_name.h"

#include <gtest/gtest.h>

namespace {

TEST(output_name, derives_from_file_name_part) {
  const struct {
    const char* input;
    const char* output;
  } cases[] = {
      {"english.loc", "english_loc.xml"},
      {"data\\english.loc", "data\\english_loc.xml"},
      {"..\\english.loc", "..\\english_loc.xml"},
      {"./english.loc", "./english_loc.xml"},
      {"../english.loc", "../english_loc.xml"},
      {"C:\\Users\\a.b\\english.loc", "C:\\Users\\a.b\\english_loc.xml"},
      {"a.b.loc", "a_b.loc.xml"},
      {"english", "english.xml"},
      {"d.x/english", "d.x/english.xml"},
      {"d.x\\english", "d.x\\english.xml"},
      {".hidden", "_hidden.xml"},
      {"dir/", "dir/.xml"},
      {"", ".xml"},
  };
  for (const auto& c : cases) EXPECT_EQ(output_name(c.input), c.output) << c.input;
}

TEST(output_name, of_the_packer_and_the_po_writer_appends_to_the_whole_path) {
  EXPECT_EQ(packed_name("data\\english.loc"), "data\\english.loc.new");
  EXPECT_EQ(template_name("d.x/english.loc"), "d.x/english.loc.pot");
  EXPECT_EQ(po_name("french.loc"), "french.loc.po");
}

}  // namespace
