// The magic check, and the walk's consumer that builds the tree: each text is measured
// first and then read straight into the room the pool gives it, so that a long text is held
// once.
#include "loc/walk.h"

#include <cstring>

#include "xml/document.h"

namespace loc {
namespace {

// Turns the tables into "sub" elements and their entries into "string" elements.
class tree_builder {
 public:
  explicit tree_builder(xml::tree_document& doc) : doc_(doc), sub_(nullptr) {}

  void codes_table() { sub_ = xml::start_tree(doc_); }
  void sub_directory(std::string_view name) { sub_ = xml::start_sub(doc_, name); }
  void string(stream_cursor& loc, const string_entry& entry) {
    const size_t size = text_size(loc, entry.kind, doc_.text_room());
    char* text = xml::allocate_text(doc_, size);
    read_text(loc, entry.kind, text, size);
    xml::append_string(doc_, sub_, {text, size}, entry.id);
  }

 private:
  xml::tree_document& doc_;
  xml::sub_element sub_;
};

}  // namespace

bool read_magic(loc_stream& loc) {
  char header[magic_size];
  loc.read_bytes(header, sizeof header);
  return !loc.failed() && std::memcmp(header, magic, sizeof header) == 0;
}

bool walk_tables(loc_stream& loc, xml::tree_document& doc) {
  tree_builder tree(doc);
  return walk(loc, tree);
}

}  // namespace loc
