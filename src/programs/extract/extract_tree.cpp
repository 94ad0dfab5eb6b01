// The walk's consumer that builds the tree: each text is measured first and then read
// straight into the room the pool gives it, so that a long text is held once.
#include "programs/extract/extract_tree.h"

#include <cstdint>
#include <string_view>

#include "loc/walk.h"
#include "xml/document.h"

namespace {

// Turns the tables into "sub" elements and their entries into "string" elements.
class tree_builder {
 public:
  explicit tree_builder(xml::tree_document& doc) : doc_(doc), sub_(nullptr) {}

  void codes_table(int32_t) { sub_ = xml::start_tree(doc_); }
  void sub_directory(std::string_view name, int32_t, int32_t) { sub_ = xml::start_sub(doc_, name); }
  void string(loc::stream_cursor& loc, const loc::string_entry& entry) {
    const size_t size = loc::text_size(loc, entry.kind, doc_.text_room());
    char* text = xml::allocate_text(doc_, size);
    loc::read_text(loc, entry.kind, text, size);
    xml::append_string(doc_, sub_, {text, size}, entry.id);
  }

 private:
  xml::tree_document& doc_;
  xml::sub_element sub_;
};

}  // namespace

bool walk_tables(loc::loc_stream& loc, xml::tree_document& doc) {
  tree_builder tree(doc);
  return loc::walk(loc, tree);
}
