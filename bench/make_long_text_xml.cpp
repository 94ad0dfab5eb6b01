// Writes the extractor's XML with one text replaced by a long new one, as a translator's
// paste of a long passage would be: ASCII letters with `&amp;`, `&lt;` and CR LF line
// breaks among them. The text replaced is the first string of the codes table (`codes`),
// or of the first sub-directory (`subdir`), whose texts take two bytes per character.
//   make_long_text_xml IN OUT codes|subdir BYTES
// It prints the new text's bytes in the XML and the characters they read as (an entity and
// a CR LF are one character each), which are what the packer must hold of it.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "whole_file.h"

namespace {

// One line of the new text: 81 bytes in the XML, 73 characters.
std::string line(long k) {
  static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::string s;
  const auto add_letters = [&](int count) {
    for (int i = 0; i < count; ++i) s += letters[(k + i) % 52];
  };
  add_letters(36);
  s += "&amp;";
  add_letters(24);
  s += "&lt;";
  add_letters(10);
  s += "\r\n";
  return s;
}

constexpr long line_characters = 36 + 1 + 24 + 1 + 10 + 1;

}  // namespace

int main(int argc, char** argv) {
  const long bytes = argc == 5 ? std::strtol(argv[4], nullptr, 10) : 0;
  const std::string table = argc == 5 ? argv[3] : "";
  if (bytes <= 0 || (table != "codes" && table != "subdir")) {
    std::fprintf(stderr, "usage: make_long_text_xml IN OUT codes|subdir BYTES\n");
    return 2;
  }
  std::string xml;
  if (!bench::read_whole_file(argv[1], xml)) return 1;

  // The codes table is the first sub element, the first sub-directory the second.
  size_t sub = xml.find("<sub id=");
  if (sub != std::string::npos && table == "subdir") sub = xml.find("<sub id=", sub + 1);
  const size_t sub_end = sub == std::string::npos ? sub : xml.find("</sub>", sub);
  const size_t s = sub == std::string::npos ? sub : xml.find("<string id=\"", sub);
  const size_t id_end = s == std::string::npos ? s : xml.find('"', s + 12);
  if (id_end == std::string::npos || id_end > sub_end) {
    std::fprintf(stderr, "%s: no string in the %s table\n", argv[1], table.c_str());
    return 1;
  }
  size_t text_end = id_end + 1;  // an empty text: `/>`
  if (xml.compare(id_end + 1, 2, "/>") != 0) text_end = xml.find("</string>", id_end);
  if (text_end == std::string::npos || text_end > sub_end) {
    std::fprintf(stderr, "%s: not the extractor's XML near byte %ld\n", argv[1], static_cast<long>(s));
    return 1;
  }

  std::string text;
  long characters = 0;
  for (long k = 0; static_cast<long>(text.size()) < bytes; ++k) {
    text += line(k);
    characters += line_characters;
  }
  std::ofstream file(argv[2], std::ios::binary);
  file.write(xml.data(), static_cast<std::streamsize>(id_end + 1));
  file << '>' << text << "</string>";
  const size_t rest = text_end == id_end + 1 ? id_end + 3 : text_end + 9;
  file.write(xml.data() + rest, static_cast<std::streamsize>(xml.size() - rest));
  if (!file.flush()) {
    std::fprintf(stderr, "%s: cannot be written\n", argv[2]);
    return 1;
  }
  std::printf("%ld bytes, %ld characters\n", static_cast<long>(text.size()), characters);
  return 0;
}
