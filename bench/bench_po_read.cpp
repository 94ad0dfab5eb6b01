// The PO reader's benchmark: writes a large PO file, or reads one once and prints the
// read's wall time and the messages it found:
//   bench_po_read --make MESSAGES FILE
//   bench_po_read FILE
// The file written is as a translator's editor leaves it: a header, then for each message
// a reference comment, a context for one in three, one in twenty fuzzy, texts of 16 to 48
// bytes with quotes, backslashes and two-byte characters, one in ten holding a line break
// and written over several lines, one in four untranslated. The bytes depend on MESSAGES
// alone. Peak memory is taken from outside (/usr/bin/time -v, or scripts/bench.sh).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "po/po_reader.h"

namespace {

class text_maker {
 public:
  // A text as a PO string's inside: escaped, a line break written as "\n".
  std::string next(bool line_break) {
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ    ";
    const std::uint32_t len = 16 + rng_() % 33;
    std::string t;
    for (std::uint32_t i = 0; i < len; ++i) {
      const std::uint32_t r = rng_() % 64;
      if (r == 0) {
        t += "\\\"";
      } else if (r == 1) {
        t += "\\\\";
      } else if (r == 2) {
        t += "\xC3\xA9";
      } else {
        t += letters[rng_() % (sizeof letters - 1)];
      }
      if (line_break && i == len / 2) t += "\\n";
    }
    return t;
  }

 private:
  std::mt19937 rng_{20260101};
};

// A string after its keyword: on the keyword's line, or, holding a line break, as msgcat
// writes it: an empty string, then each piece up to and including its line break.
void put_string(std::string& out, const char* keyword, const std::string& s) {
  out += keyword;
  const std::size_t at = s.find("\\n");
  if (at == std::string::npos || at + 2 == s.size()) {
    out += " \"" + s + "\"\n";
    return;
  }
  out += " \"\"\n\"" + s.substr(0, at + 2) + "\"\n\"" + s.substr(at + 2) + "\"\n";
}

int make(long messages, const char* path) {
  std::string out =
      "# The game's texts.\n"
      "msgid \"\"\n"
      "msgstr \"\"\n"
      "\"Project-Id-Version: game\\n\"\n"
      "\"MIME-Version: 1.0\\n\"\n"
      "\"Content-Type: text/plain; charset=UTF-8\\n\"\n"
      "\"Content-Transfer-Encoding: 8bit\\n\"\n";
  text_maker texts;
  for (long i = 0; i < messages; ++i) {
    out += "\n#: table_" + std::to_string(i % 40) + ":" + std::to_string(i) + "\n";
    if (i % 20 == 7) out += "#, fuzzy\n";
    if (i % 3 == 0) out += "msgctxt \"sub_" + std::to_string(i % 40) + "\"\n";
    const bool line_break = i % 10 == 3;
    put_string(out, "msgid", texts.next(line_break));
    put_string(out, "msgstr", i % 4 == 1 ? std::string() : texts.next(line_break));
  }
  std::ofstream f(path, std::ios::binary);
  f << out;
  return f ? 0 : 1;
}

// One read of a copy of the file, timed.
double timed_read(const std::vector<char>& file, po::catalog& catalog, po::read_status& status,
                  report::problem_list& problems) {
  std::vector<char> bytes = file;
  const auto start = std::chrono::steady_clock::now();
  status = po::read_po(bytes.data(), bytes.size(), catalog, problems);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Reads the file twice: the first time as a program does, the entries' memory new; the
// second time into the same catalog, whose memory is then in place, which tells the cost
// of reading from that of the memory's first touch.
int read(const char* path) {
  std::ifstream f(path, std::ios::binary | std::ios::ate);
  if (!f) {
    std::fprintf(stderr, "bench_po_read: cannot read %s\n", path);
    return 1;
  }
  std::vector<char> file(static_cast<std::size_t>(f.tellg()));
  f.seekg(0);
  f.read(file.data(), static_cast<std::streamsize>(file.size()));
  po::catalog catalog;
  report::problem_list problems;
  po::read_status status;
  const double first = timed_read(file, catalog, status, problems);
  if (status != po::read_status::ok) {
    std::fprintf(stderr, "%s: not read (line %zu: %s)\n", path,
                 problems.first.empty() ? std::size_t{0} : problems.first[0].line,
                 problems.first.empty() ? "out of memory" : problems.first[0].what.c_str());
    return 1;
  }
  const double again = timed_read(file, catalog, status, problems);
  std::printf("read_po: %zu messages, %zu bytes, %.1f ms (again, its memory in place: %.1f ms)\n",
              catalog.entries.size(), file.size(), first * 1e3, again * 1e3);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--make") return make(std::atol(argv[2]), argv[3]);
  if (argc == 2) return read(argv[1]);
  std::fprintf(stderr, "usage: bench_po_read --make MESSAGES FILE | bench_po_read FILE\n");
  return 2;
}
