// Writes the extractor's XML with every string's text changed, as a translator's complete
// pass would: the first, third, ... string of the file gets a longer text, the others a
// shorter one (an empty text gets one character). Everything else stays as it is.
//   make_edited_xml IN OUT
// The input must be the extractor's own XML; a longer text ends in ASCII letters, and a
// shorter one is its text's first two thirds, cut before an entity or a CR LF it would split.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "whole_file.h"

namespace {

std::string shorter(const std::string& text) {
  size_t cut = text.size() * 2 / 3;
  const size_t amp = text.rfind('&', cut == 0 ? 0 : cut - 1);
  if (amp != std::string::npos && text.find(';', amp) >= cut) cut = amp;
  if (cut > 0 && text[cut - 1] == '\r') --cut;
  return text.substr(0, cut);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_edited_xml IN OUT\n");
    return 2;
  }
  std::string xml;
  if (!bench::read_whole_file(argv[1], xml)) return 1;

  static const std::string open = "<string id=\"";
  static const std::string close = "</string>";
  std::string out;
  out.reserve(xml.size() + xml.size() / 4);
  size_t at = 0;
  long count = 0;
  for (size_t s; (s = xml.find(open, at)) != std::string::npos;) {
    const size_t id_end = xml.find('"', s + open.size());
    if (id_end == std::string::npos || id_end + 1 >= xml.size()) break;
    const bool longer = count++ % 2 == 0;
    if (xml.compare(id_end + 1, 2, "/>") == 0) {  // an empty text
      out.append(xml, at, id_end + 1 - at);
      out += longer ? ">New text</string>" : ">x</string>";
      at = id_end + 3;
      continue;
    }
    const size_t text_end = xml.find(close, id_end + 2);
    if (xml[id_end + 1] != '>' || text_end == std::string::npos) {
      std::fprintf(stderr, "%s: not the extractor's XML near byte %zu\n", argv[1], s);
      return 1;
    }
    const std::string text = xml.substr(id_end + 2, text_end - (id_end + 2));
    out.append(xml, at, id_end + 2 - at);
    out += longer ? text + " and a longer ending" : shorter(text);
    at = text_end;
  }
  out.append(xml, at, std::string::npos);

  std::ofstream file(argv[2], std::ios::binary);
  file.write(out.data(), static_cast<std::streamsize>(out.size()));
  if (!file.flush()) {
    std::fprintf(stderr, "%s: cannot be written\n", argv[2]);
    return 1;
  }
  std::printf("%ld strings changed\n", count);
  return 0;
}
