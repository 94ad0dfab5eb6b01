// The output file on Linux, tested as a layer of its own, so that what happens to
// the folder during a run (a rename, a kill) happens at a known step: the output lands in
// the folder it was opened in, whatever that folder is called by then, and a run that never
// commits leaves the folder as it was. Each test runs for every way of making the temporary
// file.
#include "platform/platform_linux.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <ostream>
#include <string>

#include "platform/platform.h"

namespace platform {

const char* way_name(temp_file_way way) {
  switch (way) {
    case temp_file_way::best: return "best";
    case temp_file_way::by_proc: return "by_proc";
    case temp_file_way::named: return "named";
  }
  return "?";
}
void PrintTo(temp_file_way way, std::ostream* os) { *os << way_name(way); }

}  // namespace platform

namespace {

namespace fs = std::filesystem;
using platform::temp_file_way;

class output_layer : public ::testing::TestWithParam<temp_file_way> {
 public:
  void SetUp() override {
    std::string folder = (fs::temp_directory_path() / "vesk_out-XXXXXX").string();
    ASSERT_NE(mkdtemp(&folder[0]), nullptr) << std::strerror(errno);
    root_ = folder;
    fs::create_directory(at("out"));
    if (GetParam() != temp_file_way::named) {
      // Where the file system makes no file without a name, the layer takes a named one, so
      // that these rows would test the named way twice.
      const int fd = ::open(at("out").c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
      if (fd < 0) GTEST_SKIP() << "the temporary folder's file system makes no file without a name";
      close(fd);
      if (GetParam() == temp_file_way::by_proc && access("/proc/self/fd", X_OK) != 0)
        GTEST_SKIP() << "no /proc";
    }
    platform::use_temp_file_way(GetParam());
  }
  void TearDown() override {
    platform::use_temp_file_way(temp_file_way::best);
    std::error_code ec;
    if (!root_.empty()) fs::remove_all(root_, ec);
  }

  std::string at(const std::string& rel) const { return root_ + "/" + rel; }
  void write_file(const std::string& rel, const std::string& bytes) const {
    std::ofstream f(at(rel), std::ios::binary | std::ios::trunc);
    f << bytes;
  }
  // Every entry under the scratch folder: folders end in "/", files show their bytes.
  std::map<std::string, std::string> snapshot() const {
    std::map<std::string, std::string> entries;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(root_)) {
      const std::string rel = e.path().string().substr(root_.size() + 1);
      if (e.is_directory()) {
        entries[rel + "/"] = "";
      } else {
        std::ifstream f(e.path(), std::ios::binary);
        entries[rel] = std::string(std::istreambuf_iterator<char>(f), {});
      }
    }
    return entries;
  }
  // The entries a named temporary file adds to the folder while it is written: one for the
  // named way, none for a file without a name.
  size_t temp_entries() const { return GetParam() == temp_file_way::named ? 1 : 0; }

 private:
  std::string root_;
};

std::string param_name(const ::testing::TestParamInfo<temp_file_way>& p) { return way_name(p.param); }

TEST_P(output_layer, output_lands_in_the_renamed_folder) {
  for (const bool earlier : {false, true}) {
    SCOPED_TRACE(earlier ? "replacing an earlier output" : "new output");
    if (earlier) write_file("out/x.xml", "earlier output");
    const auto before = snapshot();
    {
      platform::output_file out;
      ASSERT_TRUE(out.open(at("out/x.xml")));
      fs::rename(at("out"), at("moved"));
      ASSERT_TRUE(out.write("new ", 4));
      ASSERT_TRUE(out.write("output", 6));
      EXPECT_EQ(snapshot().size(), before.size() + temp_entries());
      ASSERT_TRUE(out.commit());
    }
    auto expected = before;
    expected.erase("out/");
    expected.erase("out/x.xml");
    expected["moved/"] = "";
    expected["moved/x.xml"] = "new output";
    EXPECT_EQ(snapshot(), expected);
    fs::rename(at("moved"), at("out"));
  }
}

// A run that ends before its commit, in this process or killed in a child.
enum class ending {
  destroyed,  // the output_file goes out of scope uncommitted
  sigkill,    // the child is killed, which no handler can see
  sigterm,    // the child's handler removes what it can, after its folder has been renamed
};

TEST_P(output_layer, uncommitted_output_leaves_the_folder_as_it_was) {
  for (const ending end : {ending::destroyed, ending::sigkill, ending::sigterm}) {
    // A named temporary file stays when its process is killed; the README says so.
    if (end == ending::sigkill && GetParam() == temp_file_way::named) continue;
    for (const bool earlier : {false, true}) {
      const char* how = end == ending::destroyed ? "destroyed"
                        : end == ending::sigkill ? "SIGKILL"
                                                 : "SIGTERM";
      SCOPED_TRACE(std::string(how) + (earlier ? ", replacing an earlier output" : ", new output"));
      std::error_code ec;
      fs::remove(at("out/x.xml"), ec);
      if (earlier) write_file("out/x.xml", "earlier output");
      auto expected = snapshot();
      if (end == ending::destroyed) {
        platform::output_file out;
        ASSERT_TRUE(out.open(at("out/x.xml")));
        ASSERT_TRUE(out.write("new output", 10));
      } else {
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
          close(ready[0]);
          platform::prepare_process();
          platform::output_file out;
          if (!out.open(at("out/x.xml")) || !out.write("new output", 10)) _exit(1);
          if (write(ready[1], "r", 1) != 1) _exit(1);
          for (;;) pause();
        }
        close(ready[1]);
        char got = 0;
        const bool opened = read(ready[0], &got, 1) == 1;
        close(ready[0]);
        if (opened && end == ending::sigterm) {
          fs::rename(at("out"), at("moved"));
          for (auto it = expected.begin(); it != expected.end();) {
            if (it->first.rfind("out/", 0) == 0) {
              expected["moved/" + it->first.substr(4)] = it->second;
              it = expected.erase(it);
            } else {
              ++it;
            }
          }
        }
        kill(child, end == ending::sigkill ? SIGKILL : SIGTERM);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(opened) << "the child could not open and write its output";
        ASSERT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(WTERMSIG(status), end == ending::sigkill ? SIGKILL : SIGTERM);
      }
      EXPECT_EQ(snapshot(), expected);
      if (fs::exists(at("moved"))) fs::rename(at("moved"), at("out"));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(linux, output_layer,
                         ::testing::Values(temp_file_way::best, temp_file_way::by_proc, temp_file_way::named),
                         param_name);

}  // namespace
