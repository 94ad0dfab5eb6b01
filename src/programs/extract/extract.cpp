// The run of one conversion, in order: open the input, prepare the output, check the
// magic, walk the tables, write the text, put the output file in place.
#include "programs/extract/extract.h"

#include <memory>
#include <new>
#include <stdexcept>
#include <string>

#include "loc/loc_stream.h"
#include "loc/walk.h"
#include "programs/extract/extract_tree.h"
#include "programs/output_name.h"
#include "xml/document.h"
#include "xml/writer.h"

namespace {

// The outcome of a run that `other` stopped while reading `loc`: a read that failed wins,
// since the file's bytes were never seen whole.
outcome stopped(const loc::loc_stream& loc, outcome other) {
  return loc.read_failed() ? outcome::cannot_read_input : other;
}

// Walks the tables into `doc`: success with the tree complete, or the outcome that stops
// the run.
outcome read_tree(loc::loc_stream& loc, xml::tree_document& doc) {
  try {
    return walk_tables(loc, doc) ? outcome::success : stopped(loc, outcome::unknown_format);
  } catch (const std::bad_alloc&) {
    return stopped(loc, outcome::out_of_memory);
  } catch (const std::length_error&) {  // a text longer than the pool could take
    return stopped(loc, outcome::out_of_memory);
  }
}

}  // namespace

outcome convert(platform::byte_source& in, platform::byte_sink& out) {
  try {
    loc::loc_stream loc(in);
    if (!loc::read_magic(loc)) return stopped(loc, outcome::unknown_format);
    auto doc = std::make_unique<xml::tree_document>();
    const outcome tree = read_tree(loc, *doc);
    if (tree != outcome::success) return tree;
    doc->finish();
    return xml::write_document(*doc, out) ? outcome::success : outcome::cannot_write_output;
  } catch (const std::bad_alloc&) {
    return outcome::out_of_memory;
  } catch (const std::length_error&) {
    return outcome::out_of_memory;
  }
}

outcome extract(const platform::arg_char* input_path) {
  try {  // every allocation of the run happens in here, the path's own copy included
    const std::string path = platform::path_from_arg(input_path);
    platform::input_file in;
    if (!in.open(path)) return outcome::cannot_open_input;
    platform::output_file out;
    if (!out.open(output_name(path), &in)) return outcome::cannot_open_output;
    const outcome result = convert(in, out);
    if (result != outcome::success) return result;
    in.close();  // read to the end; an open input could not be replaced through a hard link
    return out.commit() ? outcome::success : outcome::cannot_write_output;
  } catch (const std::bad_alloc&) {
    return outcome::out_of_memory;
  }
}
