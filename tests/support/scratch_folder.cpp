/*
 * Gives each test a fresh temporary folder, runs a command-line tool in it and describes the
 * folder's contents as text that can be compared. SetUp makes the folder and stores its path in
 * `root_`, on which the other members build their paths, so they need SetUp to have succeeded;
 * TearDown removes the tree. A test typically writes its inputs, calls run(), then compares
 * snapshot() or list() with what it expects. The free functions build the expected consoles and
 * path lists, and word the differences.
 */
#include "scratch_folder.h"

#ifndef _WIN32
#include <fcntl.h>
#include <linux/fs.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <set>

namespace cli_test {

namespace fs = std::filesystem;

std::string banner_of(const std::string& title) {
  return "\r\n" + title + "\r\n--------------------------\r\n\r\n";
}

std::string console_of(const std::string& banner, const std::vector<std::string>& lines) {
  std::string s = banner;
  for (const std::string& line : lines) s += line + "\r\n";
  return s;
}

// "a\r\n" comes out as a, the four visible characters \r\n, then a real line break, so a missing
// CR can be seen.
std::string shown_console(const std::string& console) {
  std::string s;
  for (char c : console) s += c == '\r' ? "\\r" : c == '\n' ? "\\n\n" : std::string(1, c);
  return s;
}

::testing::AssertionResult same_bytes(const std::string& actual, const std::string& expected) {
  if (actual == expected) return ::testing::AssertionSuccess();
  // When one text is the start of the other, `at` stops at the shorter one's size, where substr
  // gives "" and does not throw.
  size_t at = 0;
  while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
  return ::testing::AssertionFailure()
         << "sizes " << actual.size() << " and " << expected.size() << ", first difference at byte " << at
         << ": \"" << actual.substr(at, 40) << "\" instead of \"" << expected.substr(at, 40) << "\"";
}

// "a/b/c.po" gives "a/", "a/b/" and "a/b/c.po". The set drops folders shared by several paths and
// sorts as snapshot()'s map does, so the result can be compared with list() directly.
std::vector<std::string> with_folders(const std::vector<std::string>& paths) {
  std::set<std::string> all;
  for (const std::string& p : paths) {
    for (size_t slash = p.find('/'); slash != std::string::npos; slash = p.find('/', slash + 1))
      all.insert(p.substr(0, slash + 1));
    all.insert(p);
  }
  return std::vector<std::string>(all.begin(), all.end());
}

std::string make_scratch_folder() {
#ifdef _WIN32
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const fs::path folder = fs::temp_directory_path() / ("vesk_cli-" + std::to_string(random()));
    std::error_code ec;
    // False when the name is already taken, so the next attempt draws another number.
    if (fs::create_directory(folder, ec)) return folder.generic_u8string();
  }
  return "";
#else
  // mkdtemp replaces the X's in place, so `folder` then holds the name really made.
  std::string folder = (fs::temp_directory_path() / "vesk_cli-XXXXXX").string();
  return mkdtemp(&folder[0]) ? folder : "";
#endif
}

#ifndef _WIN32
const std::string& tool_for_any_user(const std::string& tool) {
  struct copy {
    std::string folder, tool;
    // `tool` stays the original until every step has succeeded; one failed step leaves `ec` set
    // and skips the rest.
    explicit copy(const std::string& original) : tool(original) {
      std::string made = make_scratch_folder();
      if (made.empty()) return;
      folder = made;
      const std::string copied = folder + "/" + fs::path(original).filename().string();
      std::error_code ec;
      // mkdtemp makes a folder that only its owner can enter.
      fs::permissions(folder, static_cast<fs::perms>(0755), ec);
      if (!ec) fs::copy_file(original, copied, ec);
      if (!ec) fs::permissions(copied, static_cast<fs::perms>(0755), ec);
      if (!ec) tool = copied;
    }
    ~copy() {
      std::error_code ec;
      if (!folder.empty()) fs::remove_all(folder, ec);
    }
  };
  static std::map<std::string, copy> copies;
  // try_emplace builds the copy inside the map, and only for a new key, so no temporary's
  // destructor removes the folder. Map entries don't move, so the returned reference stays valid
  // as others are added.
  return copies.try_emplace(tool, tool).first->second.tool;
}
#endif

void scratch_folder::SetUp() {
  root_ = make_scratch_folder();
  ASSERT_NE(root_, "") << std::strerror(errno);
}

void scratch_folder::TearDown() {
  std::error_code ec;
#ifndef _WIN32
  // A folder made append-only cannot be emptied until it is made plain again.
  if (!root_.empty())
    for (fs::recursive_directory_iterator it(root_, ec), end; !ec && it != end; it.increment(ec))
      if (it->is_directory(ec)) set_append_only(it->path().string(), false);
#endif
  if (!root_.empty()) fs::remove_all(fs::u8path(root_), ec);
}

void scratch_folder::write_file(const std::string& rel, const std::string& bytes) const {
  std::ofstream f(path(rel), std::ios::binary | std::ios::trunc);
  f << bytes;
  // Flushing here makes a failed open or write fail the test now, not pass unnoticed in the
  // destructor.
  ASSERT_TRUE(f.flush()) << rel;
}

// A file that cannot be opened reads as "", the same as an empty one.
std::string scratch_folder::read_file(const std::string& rel) const {
  std::ifstream f(path(rel), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

#ifndef _WIN32
void scratch_folder::make_fifo(const std::string& rel) const {
  ASSERT_EQ(mkfifo(at(rel).c_str(), 0644), 0) << rel;
}
#endif

void scratch_folder::open_to_all(const std::string& rel, unsigned mode) const {
  fs::permissions(fs::u8path(rel.empty() ? root_ : at(rel)), static_cast<fs::perms>(mode));
}

#ifndef _WIN32
bool scratch_folder::set_append_only(const std::string& folder, bool on) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  // The flags are read first so that the folder's others are kept; if that fails, nothing is
  // written back.
  bool ok = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  flags = on ? flags | FS_APPEND_FL : flags & ~FS_APPEND_FL;
  ok = ok && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  close(fd);
  return ok;
}

// With `first` "d/a" and 3 links: d/a leads to a.link2, d/a.link2 to a.link3, and d/a.link3 to
// `target`. With 1 link, `first` leads straight to `target`.
void scratch_folder::make_link_chain(const std::string& first, int links, const std::string& target) const {
  const std::string base = first.substr(first.rfind('/') + 1);  // the links' targets are beside them
  for (int k = 1; k <= links; ++k) {
    const std::string name = k == 1 ? first : first + ".link" + std::to_string(k);
    fs::create_symlink(k == links ? target : base + ".link" + std::to_string(k + 1), at(name));
  }
}
#endif

// Follows a link to the mode of its target, unlike snapshot(), which describes the link itself.
unsigned scratch_folder::mode_of(const std::string& rel) const {
  return static_cast<unsigned>(fs::status(path(rel)).permissions() & fs::perms::mask);
}

void scratch_folder::set_mode(const std::string& rel, unsigned mode) const {
  fs::permissions(path(rel), static_cast<fs::perms>(mode));
}

std::map<std::string, std::string> scratch_folder::snapshot() const {
  std::map<std::string, std::string> entries;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(fs::u8path(root_))) {
    // Drops the root and the slash after it.
    std::string rel = e.path().generic_u8string().substr(root_.size() + 1);
    const fs::file_status st = e.symlink_status();
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.permissions() & fs::perms::mask));
    if (fs::is_symlink(st)) {
      entries[rel] = "link to " + fs::read_symlink(e.path()).u8string();
    } else if (fs::is_directory(st)) {
      entries[rel + "/"] = std::string("folder ") + mode;
    } else if (fs::is_fifo(st)) {
      // A fifo is not read: opening one without a writer would block.
      entries[rel] = std::string("fifo ") + mode;
    } else {
      const std::string bytes = read_file(rel);
      // Up to 100 bytes are shown whole. std::hash is only sure to repeat within one run of the
      // program, so compare such entries with another snapshot, not with a stored text.
      entries[rel] = std::string("file ") + mode + " " +
                     (bytes.size() <= 100 ? bytes
                                          : std::to_string(bytes.size()) + " bytes, hash " +
                                                std::to_string(std::hash<std::string>()(bytes)));
    }
  }
  return entries;
}

std::vector<std::string> scratch_folder::list() const {
  std::vector<std::string> paths;
  for (const auto& entry : snapshot()) paths.push_back(entry.first);
  return paths;
}

run_result scratch_folder::run(const std::vector<std::string>& args, run_options opts,
                               const std::string& cwd) const {
  opts.cwd = cwd.empty() ? root_ : at(cwd);
#ifdef _WIN32
  const std::string& program = tool_;
#else
  const std::string& program = opts.uid >= 0 ? tool_for_any_user(tool_) : tool_;
#endif
  run_result r = run_tool(program, args, opts);
  // EXPECT, not ASSERT, so that the result is still returned for the caller's own checks.
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.err, "");
  return r;
}

}  // namespace cli_test
