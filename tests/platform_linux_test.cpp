// The output file on Linux, tested as a layer of its own, so that what happens to
// the folder during a run (a rename, a kill) happens at a known step: the output lands in
// the folder it was opened in, whatever that folder is called by then, and a run that never
// commits leaves the folder as it was. Each test runs for every way of making the temporary
// file, and the whole suite runs once more as an unprivileged user where the tests run as
// root (tests/CMakeLists.txt).
#include "platform/platform_linux.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "xattrs.h"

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
using loc_test::xattrs_of;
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
  // The names of the temporary files in the folder `rel`.
  std::vector<std::string> temp_files(const std::string& rel) const {
    std::vector<std::string> found;
    for (const fs::directory_entry& e : fs::directory_iterator(at(rel)))
      if (e.path().filename().string().rfind(".vesk_loc_ext-", 0) == 0) found.push_back(e.path().string());
    return found;
  }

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

unsigned mode_of(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Sets the umask for its lifetime.
class umask_as {
 public:
  explicit umask_as(mode_t mask) : old_(umask(mask)) {}
  ~umask_as() { umask(old_); }
  umask_as(const umask_as&) = delete;
  umask_as& operator=(const umask_as&) = delete;

 private:
  mode_t old_;
};

// A named temporary file can be opened by anyone its permissions let in, for as long as it
// is there, so it is its owner's alone until the commit gives the file in place the
// permissions of the file it replaces, or for a new output those of a plain create.
TEST_P(output_layer, temporary_file_is_its_owners_alone_until_the_commit) {
  const umask_as mask(002);
  for (const bool earlier : {false, true}) {
    SCOPED_TRACE(earlier ? "replacing an earlier output of mode 0604" : "new output under umask 002");
    std::error_code ec;
    fs::remove(at("out/x.xml"), ec);
    if (earlier) {
      write_file("out/x.xml", "earlier output");
      ASSERT_EQ(chmod(at("out/x.xml").c_str(), 0604), 0);
    }
    platform::output_file out;
    ASSERT_TRUE(out.open(at("out/x.xml")));
    ASSERT_TRUE(out.write("new output", 10));
    const std::vector<std::string> temps = temp_files("out");
    EXPECT_EQ(temps.size(), temp_entries());
    for (const std::string& temp : temps) EXPECT_EQ(mode_of(temp), 0600u) << temp;
    ASSERT_TRUE(out.commit());
    EXPECT_EQ(mode_of(at("out/x.xml")), earlier ? 0604u : 0664u);
  }
}

// Under a folder's default ACL a new output gets the ACL and the permission bits that a
// plain create (mode 0666) gives, whatever the umask: the ACL's mask follows the create
// mode (rw-). Also in a folder that may be entered but not read, where the layer holds the
// folder by a handle that serves only to name files in it.
TEST_P(output_layer, new_output_under_a_default_acl_is_made_as_a_plain_create) {
  if (std::system(("setfacl -d -m u:65534:rw '" + at("out") + "' 2>/dev/null").c_str()) != 0)
    GTEST_SKIP() << "no ACLs here (or setfacl is missing; scripts/deps.sh acl installs it)";
  const umask_as mask(077);
  for (const unsigned folder_mode : {0755u, 0311u}) {
    SCOPED_TRACE(folder_mode == 0755 ? "a folder that can be read" : "a folder that cannot be read");
    ASSERT_EQ(chmod(at("out").c_str(), folder_mode), 0);
    std::error_code ec;
    fs::remove(at("out/plain"), ec);
    fs::remove(at("out/x.xml"), ec);
    const int plain = ::open(at("out/plain").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    ASSERT_GE(plain, 0) << std::strerror(errno);
    close(plain);
    {
      platform::output_file out;
      ASSERT_TRUE(out.open(at("out/x.xml")));
      ASSERT_TRUE(out.write("new output", 10));
      ASSERT_TRUE(out.commit());
    }
    EXPECT_EQ(mode_of(at("out/x.xml")), mode_of(at("out/plain")));
    EXPECT_EQ(mode_of(at("out/x.xml")) & 070, 060u);
    EXPECT_EQ(xattrs_of(at("out/x.xml")), xattrs_of(at("out/plain")));
    EXPECT_EQ(xattrs_of(at("out/x.xml")).count("system.posix_acl_access"), 1u);
    ASSERT_EQ(chmod(at("out").c_str(), 0755), 0);
  }
}

// From now on, in this process, linkat with any of `flags` fails with ENOENT, as it does on
// a system that refuses that way of naming a file. False if no filter can be set.
bool refuse_linkat_with(unsigned flags) {
  // The low half of linkat's fifth argument, its flags.
  constexpr unsigned flags_at =
      offsetof(seccomp_data, args) + 4 * sizeof(uint64_t) + (__BYTE_ORDER__ == __ORDER_BIG_ENDIAN__ ? 4 : 0);
  sock_filter filter[] = {
      {BPF_LD | BPF_W | BPF_ABS, 0, 0, offsetof(seccomp_data, nr)},
      {BPF_JMP | BPF_JEQ | BPF_K, 0, 3, SYS_linkat},
      {BPF_LD | BPF_W | BPF_ABS, 0, 0, flags_at},
      {BPF_JMP | BPF_JSET | BPF_K, 0, 1, flags},
      {BPF_RET | BPF_K, 0, 0, SECCOMP_RET_ERRNO | ENOENT},
      {BPF_RET | BPF_K, 0, 0, SECCOMP_RET_ALLOW},
  };
  sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// A file made without a name is given one at commit in one of two ways, through its handle
// or through its /proc entry, and the system may refuse either: a kernel before 6.10 refuses
// the first to a user without CAP_DAC_READ_SEARCH, and a system without /proc the second.
// Each refusal is played in a child, where the layer must find that out when it opens the
// output and commit by a way that works, or else take a named file from the start.
TEST_P(output_layer, commit_names_the_file_by_a_way_that_the_system_allows) {
  struct row {
    const char* name;
    unsigned refused;  // the linkat flag of the refused way
  };
  const row rows[] = {{"naming through the handle refused", AT_EMPTY_PATH},
                      {"naming through /proc refused", AT_SYMLINK_FOLLOW}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    std::error_code ec;
    fs::remove(at("out/x.xml"), ec);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      if (!refuse_linkat_with(r.refused)) _exit(3);
      platform::output_file out;
      if (!out.open(at("out/x.xml")) || !out.write("new output", 10)) _exit(1);
      const bool named = !temp_files("out").empty();
      if (!out.commit()) _exit(2);
      _exit(named ? 10 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_NE(WEXITSTATUS(status), 3) << "no system call filter can be set here";
    // Without /proc, a file that could only be named through /proc is a named one instead.
    const bool named = GetParam() == temp_file_way::named ||
                       (GetParam() == temp_file_way::by_proc && r.refused == AT_SYMLINK_FOLLOW);
    EXPECT_EQ(WEXITSTATUS(status), named ? 10 : 0) << "1: open failed, 2: commit failed, 10: a named file";
    EXPECT_EQ(snapshot(), (std::map<std::string, std::string>{{"out/", ""}, {"out/x.xml", "new output"}}));
  }
}

// From now on, in this process, renameat2 fails with EINVAL, as it does on a file system that
// cannot rename without replacing (NFS). False if no filter can be set.
bool refuse_renameat2() {
  sock_filter filter[] = {
      {BPF_LD | BPF_W | BPF_ABS, 0, 0, offsetof(seccomp_data, nr)},
      {BPF_JMP | BPF_JEQ | BPF_K, 0, 1, SYS_renameat2},
      {BPF_RET | BPF_K, 0, 0, SECCOMP_RET_ERRNO | EINVAL},
      {BPF_RET | BPF_K, 0, 0, SECCOMP_RET_ALLOW},
  };
  sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// An output that refuses to replace never replaces anything at its name: a file there when it
// is opened fails the open, and one that appears before the commit (another run, an editor
// saving) fails the commit, each left as it was, with found_existing() telling why and no
// temporary file left; with nothing there the output is made as any new one. Also, played in
// a child, where the file system renames only by replacing, which a named temporary file
// then meets.
TEST_P(output_layer, a_refusing_output_never_replaces_a_file) {
  using refuse = platform::output_file::if_exists;
  const std::map<std::string, std::string> only = {{"out/", ""}, {"out/x.po", "a translator's work"}};
  for (const bool by_replacing_rename_only : {false, true}) {
    SCOPED_TRACE(by_replacing_rename_only ? "renameat2 refused" : "renameat2 allowed");
    const pid_t child = by_replacing_rename_only ? fork() : 0;
    ASSERT_GE(child, 0);
    if (child > 0) {
      int status = 0;
      ASSERT_EQ(waitpid(child, &status, 0), child);
      ASSERT_TRUE(WIFEXITED(status));
      ASSERT_NE(WEXITSTATUS(status), 3) << "no system call filter can be set here";
      EXPECT_EQ(WEXITSTATUS(status), 0) << "the child's checks failed; run it alone to see them";
      continue;
    }
    if (by_replacing_rename_only && !refuse_renameat2()) _exit(3);
    {
      SCOPED_TRACE("a file there at the open");
      write_file("out/x.po", "a translator's work");
      platform::output_file out;
      EXPECT_FALSE(out.open(at("out/x.po"), nullptr, nullptr, refuse::refuse));
      EXPECT_TRUE(out.found_existing());
      EXPECT_EQ(snapshot(), only);
      fs::remove(at("out/x.po"));
    }
    {
      SCOPED_TRACE("a file that appears before the commit");
      {
        platform::output_file out;
        ASSERT_TRUE(out.open(at("out/x.po"), nullptr, nullptr, refuse::refuse));
        EXPECT_FALSE(out.found_existing());
        ASSERT_TRUE(out.write("new output", 10));
        write_file("out/x.po", "a translator's work");
        EXPECT_FALSE(out.commit());
        EXPECT_TRUE(out.found_existing());
      }
      EXPECT_EQ(snapshot(), only);
      fs::remove(at("out/x.po"));
    }
    {
      SCOPED_TRACE("nothing there");
      {
        platform::output_file out;
        ASSERT_TRUE(out.open(at("out/x.po"), nullptr, nullptr, refuse::refuse));
        ASSERT_TRUE(out.write("new output", 10));
        EXPECT_TRUE(out.commit());
        EXPECT_FALSE(out.found_existing());
      }
      EXPECT_EQ(snapshot(), (std::map<std::string, std::string>{{"out/", ""}, {"out/x.po", "new output"}}));
      fs::remove(at("out/x.po"));
    }
    if (child == 0 && by_replacing_rename_only) _exit(HasFailure() ? 1 : 0);
  }
}

// Sets a file of /proc/sys (a system setting) for its lifetime where this process may, as
// root may, and then puts back the value it had.
class system_setting {
 public:
  system_setting(const char* path, const char* value) : path_(path) {
    std::ifstream in(path);
    if (!std::getline(in, old_)) return;
    std::ofstream out(path);
    set_ = static_cast<bool>(out << value << std::flush);
  }
  ~system_setting() {
    if (set_) std::ofstream(path_) << old_ << std::flush;
  }
  system_setting(const system_setting&) = delete;
  system_setting& operator=(const system_setting&) = delete;

 private:
  const char* path_;
  std::string old_;
  bool set_ = false;
};

// Linux follows a link in a sticky folder open to all (such as /tmp) only if it is this
// user's or the folder owner's, wherever the link is on the path: at its end, as a folder
// on the way, or on the path that another link leads to. The layer applies the rule itself,
// to the input and to the output, also where the system does not: fs.protected_symlinks is
// turned off here for the test, where it may be. Beside the links, real/ holds the input and
// a third user's file at the output's name, which a link followed wrongly would replace.
TEST_P(output_layer, every_link_on_the_way_through_a_sticky_folder_follows_the_rule_of_shared_folders) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to make links of other owners";
  const system_setting unprotected("/proc/sys/fs/protected_symlinks", "0");
  constexpr uid_t other = 12345;
  struct row {
    const char* name;
    unsigned shared_mode;  // of the folder "shared", which holds the link "shared/work"
    uid_t shared_owner;
    uid_t link_owner;
    const char* prefix;  // of the input's and the output's paths
    bool followed;
  };
  const row rows[] = {
      {"another user's link as a folder", 01777, 0, other, "shared/work/", false},
      {"another user's link, reached through a link of this user", 01777, 0, other, "mine/", false},
      {"another user's link, a folder further on", 01777, 0, other, "shared/work/../real/", false},
      {"the folder owner's link", 01777, other, other, "shared/work/", true},
      {"this user's link", 01777, other, 0, "shared/work/", true},
      {"another user's link in a sticky folder of a group", 01775, 0, other, "shared/work/", true},
      {"another user's link in a folder open to all but not sticky", 0777, 0, other, "shared/work/", true},
  };
  fs::create_directory(at("real"));
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    std::error_code ec;
    fs::remove_all(at("shared"), ec);
    fs::remove(at("mine"), ec);
    fs::create_directory(at("shared"));
    ASSERT_EQ(chmod(at("shared").c_str(), r.shared_mode), 0);
    ASSERT_EQ(lchown(at("shared").c_str(), r.shared_owner, r.shared_owner), 0);
    fs::create_directory_symlink(at("real"), at("shared/work"));
    ASSERT_EQ(lchown(at("shared/work").c_str(), r.link_owner, r.link_owner), 0);
    fs::create_directory_symlink("shared/work", at("mine"));
    write_file("real/in.loc", "input");
    write_file("real/o.xml", "a third user's file");
    ASSERT_EQ(chown(at("real/o.xml").c_str(), 23456, 23456), 0);
    const auto before = snapshot();

    platform::input_file in;
    EXPECT_EQ(in.open(at(r.prefix + std::string("in.loc"))), r.followed);
    {
      platform::output_file out;
      const bool opened = out.open(at(r.prefix + std::string("o.xml")));
      EXPECT_EQ(opened, r.followed);
      if (opened) {
        ASSERT_TRUE(out.write("new output", 10));
        ASSERT_TRUE(out.commit());
      }
    }
    auto expected = before;
    if (r.followed) expected["real/o.xml"] = "new output";
    EXPECT_EQ(snapshot(), expected);
  }
}

// The system follows 40 links in all on one path, and takes a 41st for a loop; so does the
// layer, counting the links that stand for folders on the way with the one at the end.
TEST_P(output_layer, forty_links_on_one_path_are_followed_and_a_41st_is_not) {
  fs::create_directory(at("real"));
  write_file("real/in.loc", "input");
  fs::create_symlink("in.loc", at("real/last.loc"));
  fs::create_symlink("in.loc", at("real/last.xml"));
  for (const int links : {40, 41}) {
    SCOPED_TRACE(std::to_string(links) + " links");
    // Folder links l1 to l(n-1), each leading to the next and the last to real/; then
    // the link at the end of the path.
    std::error_code ec;
    for (int k = 1; k < 41; ++k) fs::remove(at("l" + std::to_string(k)), ec);
    for (int k = 1; k < links; ++k)
      fs::create_directory_symlink(k + 1 < links ? "l" + std::to_string(k + 1) : "real",
                                   at("l" + std::to_string(k)));
    platform::input_file in;
    EXPECT_EQ(in.open(at("l1/last.loc")), links == 40);
    platform::output_file out;
    EXPECT_EQ(out.open(at("l1/last.xml")), links == 40);
  }
}

// Removes the folder `name` in `dir` and everything in it, through handles, at any depth.
void remove_tree(int dir, const char* name) {
  const int fd = openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) {
    DIR* d = fdopendir(fd);
    for (dirent* e; d && (e = readdir(d));) {
      if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
      if (e->d_type == DT_DIR)
        remove_tree(fd, e->d_name);
      else
        unlinkat(fd, e->d_name, 0);
    }
    if (d) closedir(d);
  }
  unlinkat(dir, name, AT_REMOVEDIR);
}

// Paths of any length are walked: an input and an output whose folders alone pass
// PATH_MAX, reached through a link on the way.
TEST_P(output_layer, paths_past_path_max_are_followed_through_their_links) {
  std::string deep;
  for (int k = 0; k < 24; ++k) deep += (k ? "/" : "") + std::string(200, 'd');
  ASSERT_GT(at(deep).size(), static_cast<size_t>(PATH_MAX));
  // Made one folder at a time, each from a handle on the one before it.
  int dir = ::open(at("").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(dir, 0);
  for (int k = 0; k < 24; ++k) {
    const std::string name(200, 'd');
    ASSERT_EQ(mkdirat(dir, name.c_str(), 0755), 0) << std::strerror(errno);
    if (k == 12) {
      ASSERT_EQ(symlinkat(name.c_str(), dir, "link"), 0);
    }
    const int next = openat(dir, name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    close(dir);
    dir = next;
    ASSERT_GE(dir, 0);
  }
  const int in_fd = openat(dir, "in.loc", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(in_fd, 0);
  ASSERT_EQ(::write(in_fd, "input", 5), 5);
  close(in_fd);
  // The path with "link" in place of the 13th folder.
  std::string through = at("");
  for (int k = 0; k < 24; ++k) through += (k == 12 ? "link" : std::string(200, 'd')) + (k < 23 ? "/" : "");
  platform::input_file in;
  EXPECT_TRUE(in.open(through + "/in.loc"));
  {
    platform::output_file out;
    ASSERT_TRUE(out.open(through + "/o.xml"));
    ASSERT_TRUE(out.write("new output", 10));
    ASSERT_TRUE(out.commit());
  }
  char got[16] = {};
  const int out_fd = openat(dir, "o.xml", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(out_fd, 0);
  EXPECT_EQ(::read(out_fd, got, sizeof got), 10);
  EXPECT_STREQ(got, "new output");
  close(out_fd);
  close(dir);
  const int root = ::open(at("").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  remove_tree(root, std::string(200, 'd').c_str());
  close(root);
}

INSTANTIATE_TEST_SUITE_P(linux, output_layer,
                         ::testing::Values(temp_file_way::best, temp_file_way::by_proc, temp_file_way::named),
                         param_name);

}  // namespace
