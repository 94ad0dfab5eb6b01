// A built program run as a user runs it, each test in a scratch folder of its own: the
// folder's files written and read, its snapshot before and after, and the program run in
// it. Paths are UTF-8 with "/" between folders on every platform.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "run_tool.h"

namespace cli_test {

// Equal bytes; on a difference, where it starts, instead of two long texts.
::testing::AssertionResult same_bytes(const std::string& actual, const std::string& expected);

// The banner that starts every run of a program: "<title>" between empty lines and over a
// rule, each line ended by CR LF.
std::string banner_of(const std::string& title);
// What a run's console holds: `banner`, then `lines`, each ended by CR LF.
std::string console_of(const std::string& banner, const std::vector<std::string>& lines);
// A console as a failure message shows it: its line ends visible, a line of text each.
std::string shown_console(const std::string& console);

// The paths and all the folders that hold them, as scratch_folder::list() shows them.
std::vector<std::string> with_folders(const std::vector<std::string>& paths);

// A new folder of its own in the temporary folder, or "" if none can be made.
std::string make_scratch_folder();

#ifndef _WIN32
// `tool` as another user can start it. The build folder may lie where only the test's own
// user can enter (a clone under /root), so a run as another user starts a copy kept in a
// folder open to all, made once for each tool and removed when the tests end; `tool` itself
// if no copy can be made, so that the run shows why.
const std::string& tool_for_any_user(const std::string& tool);
#endif

class scratch_folder : public ::testing::Test {
 public:
  // `tool`: the program that run() starts.
  explicit scratch_folder(std::string tool) : tool_(std::move(tool)) {}
  void SetUp() override;
  void TearDown() override;

  // `rel` is a path inside the scratch folder, with "/" between folders.
  std::string at(const std::string& rel) const { return root_ + "/" + rel; }
  std::filesystem::path path(const std::string& rel) const { return std::filesystem::u8path(at(rel)); }
  const std::string& root() const { return root_; }
  const std::string& tool() const { return tool_; }

  void write_file(const std::string& rel, const std::string& bytes) const;
  std::string read_file(const std::string& rel) const;
  void make_dir(const std::string& rel) const { std::filesystem::create_directories(path(rel)); }
#ifndef _WIN32
  void make_fifo(const std::string& rel) const;
#endif
  // Lets every user into the scratch folder (rel ""), or into a folder inside it.
  void open_to_all(const std::string& rel, unsigned mode) const;
#ifndef _WIN32
  // Sets or clears a folder's append-only flag (root only); false where the file system
  // keeps no such flag.
  static bool set_append_only(const std::string& folder, bool on);
  // `first` and links beside it, `links` in all, each leading to the next and the last to
  // `target`.
  void make_link_chain(const std::string& first, int links, const std::string& target) const;
#endif
  unsigned mode_of(const std::string& rel) const;
  // On Windows a mode without write permission is the read-only attribute.
  void set_mode(const std::string& rel, unsigned mode) const;

  // Every entry under the scratch folder, by path, with its kind, mode and content:
  // folders end in "/", and a large file shows its size and a hash of its bytes.
  std::map<std::string, std::string> snapshot() const;
  // The paths of snapshot().
  std::vector<std::string> list() const;

  // Runs the tool in the folder `cwd` of the scratch folder (empty: the scratch folder),
  // expecting it to end in time and to write nothing to standard error.
  run_result run(const std::vector<std::string>& args, run_options opts = {},
                 const std::string& cwd = "") const;

 private:
  std::string tool_;
  std::string root_;
};

}  // namespace cli_test
