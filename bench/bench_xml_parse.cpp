// Loads an XML file once with pugixml alone, with the options the packer parses the
// extractor's XML with, and prints the load's wall time and the strings it found:
//   bench_xml_parse FILE
// The benchmark's measure of what parsing costs by itself, next to the packer's runs
// (scripts/bench.sh times whole runs of it, and takes their peak memory, with bench_command).
#include <chrono>
#include <cstdio>
#include <iterator>
#include <pugixml.hpp>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: bench_xml_parse FILE\n");
    return 2;
  }
  const auto start = std::chrono::steady_clock::now();
  pugi::xml_document doc;
  const pugi::xml_parse_result result =
      doc.load_file(argv[1], pugi::parse_cdata | pugi::parse_ws_pcdata, pugi::encoding_utf8);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!result) {
    std::fprintf(stderr, "%s: %s at byte %td\n", argv[1], result.description(), result.offset);
    return 1;
  }
  // The strings, so that a file that parsed to nothing is noticed.
  long strings = 0;
  for (pugi::xml_node sub : doc.document_element().children()) {
    const auto range = sub.children("string");
    strings += std::distance(range.begin(), range.end());
  }
  std::printf("pugixml load_file: %ld strings, %.1f ms\n", strings, seconds * 1e3);
  return 0;
}
