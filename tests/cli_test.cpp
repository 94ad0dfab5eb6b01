// The built extractor run as a user runs it, each test in a scratch folder of its own (see
// support/scratch_folder.h): its console bytes, its exit status and every file it leaves
// behind (temporary files too).
#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <linux/capability.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <climits>
#endif

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "case_name.h"
#include "loc_builder.h"
#include "loc_files.h"
#include "run_tool.h"
#include "scratch_folder.h"
#ifndef _WIN32
#include "xattrs.h"
#endif

namespace {

namespace fs = std::filesystem;
using cli_test::run_options;
using cli_test::run_result;
using cli_test::same_bytes;
using cli_test::with_folders;
#ifndef _WIN32
using cli_test::tool_for_any_user;
#endif
using loc_test::every_kind_of_entry;
using loc_test::every_kind_of_entry_xml;
using loc_test::many_strings_loc;
using loc_test::one_text_many_times;
#ifndef _WIN32
using loc_test::xattrs_of;
#endif

#ifdef VESK_NO_RLIMIT_TESTS
constexpr bool rlimit_tests = false;
#else
constexpr bool rlimit_tests = true;
#endif
// The tool's input stream reads in blocks of this many bytes (the build's setting).
constexpr long long stream_block_size = VESK_LOC_BLOCK_SIZE;

const std::string banner = "\r\nVesk LOC files extractor\r\n--------------------------\r\n\r\n";
const char success[] = "File extracted successefully!";

std::string console(const std::string& line) { return banner + line + "\r\n"; }

std::string many_strings_xml(int n) {
  std::string xml = "<xml game=\"Vesk\">\r\n\t<sub id=\"codes\">\r\n";
  for (int i = 0; i < n; ++i) {
    const std::string id = std::to_string(i);
    xml += "\t\t<string id=\"" + id + "\">code " + id + " &amp; more</string>\r\n";
  }
  xml += "\t</sub>\r\n\t<sub id=\"BIG\">\r\n";
  for (int i = 0; i < n; ++i) {
    xml += "\t\t<string id=\"" + std::to_string(100000 + i) + "\">&lt;wide " + std::to_string(i) +
           "&gt;</string>\r\n";
  }
  return xml + "\t</sub>\r\n</xml>\r\n\r\n";
}

class cli : public cli_test::scratch_folder {
 public:
  cli() : scratch_folder(VESK_TOOL) {}

  void expect_success(const run_result& r) const {
    EXPECT_EQ(r.out, console(success));
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.exit_status, 0);
  }

  // Waits until the running tool has its temporary file, or the output `rel` has changed,
  // or a deadline has passed; true in the first case.
  bool wait_for_temp_file(const cli_test::running_tool& tool, const std::string& rel) const {
    const std::string output = read_file(rel);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
      if (has_temp_file(tool)) return true;
      if (read_file(rel) != output || std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

 private:
  // Whether the tool holds a temporary file in the scratch folder.
  bool has_temp_file(const cli_test::running_tool& tool) const {
    std::error_code ec;  // an entry may vanish while it is read
#ifdef _WIN32
    static_cast<void>(tool);
    for (fs::directory_iterator it(at(""), ec), end; !ec && it != end; it.increment(ec))
      if (it->path().filename().string().rfind(".vesk_loc_ext-", 0) == 0) return true;
#else
    // On Linux the file has no name until the end of the run: it is seen among the
    // process's open files, as one in the scratch folder other than the input.
    const std::string folder = fs::canonical(root(), ec).string() + "/";
    for (fs::directory_iterator it("/proc/" + std::to_string(tool.id()) + "/fd", ec), end; !ec && it != end;
         it.increment(ec)) {
      std::error_code link_ec;
      const std::string file = fs::read_symlink(it->path(), link_ec).string();
      if (!link_ec && file.rfind(folder, 0) == 0 && file != folder + "english.loc") return true;
    }
#endif
    return false;
  }
};

TEST_F(cli, every_kind_of_entry_gives_the_exact_xml) {
  const std::string loc = every_kind_of_entry();
  ASSERT_EQ(loc.size(), 188u);
  ASSERT_EQ(every_kind_of_entry_xml.size(), 290u);
  write_file("english.loc", loc);
  expect_success(run({"english.loc"}));
  EXPECT_EQ(read_file("english_loc.xml"), every_kind_of_entry_xml);
  EXPECT_EQ(list(), (std::vector<std::string>{"english.loc", "english_loc.xml"}));
}

TEST_F(cli, output_larger_than_the_write_buffer_is_exact) {
  write_file("english.loc", many_strings_loc(5000));
  expect_success(run({"english.loc"}));
  EXPECT_TRUE(same_bytes(read_file("english_loc.xml"), many_strings_xml(5000)));
  EXPECT_EQ(list(), (std::vector<std::string>{"english.loc", "english_loc.xml"}));
}

// A hard link at the output name is one more name of the input: the move gives that name
// to the XML and leaves the input's own name, and its bytes, alone. On Windows too, where
// no file that is open can be replaced: the input is closed before the move.
TEST_F(cli, output_name_hard_linked_to_the_input_is_replaced) {
  write_file("english.loc", every_kind_of_entry());
  fs::create_hard_link(path("english.loc"), path("english_loc.xml"));
  expect_success(run({"english.loc"}));
  EXPECT_EQ(read_file("english.loc"), every_kind_of_entry());
  EXPECT_EQ(read_file("english_loc.xml"), every_kind_of_entry_xml);
  EXPECT_EQ(fs::hard_link_count(path("english.loc")), 1u);
  EXPECT_EQ(list(), (std::vector<std::string>{"english.loc", "english_loc.xml"}));
}

// Symbolic links and owners are tested on POSIX systems only: the C++ library cannot make
// a symbolic link on Windows, where making one also needs a privilege, and files there have
// no owner to keep.
#ifndef _WIN32
TEST_F(cli, output_through_a_symbolic_link_keeps_the_link) {
  write_file("english.loc", every_kind_of_entry());
  make_dir("keep");
  write_file("keep/real.xml", "earlier output");
  set_mode("keep/real.xml", 0640);
  fs::create_symlink("keep/real.xml", at("english_loc.xml"));
  expect_success(run({"english.loc"}));
  EXPECT_TRUE(fs::is_symlink(at("english_loc.xml")));
  EXPECT_EQ(read_file("keep/real.xml"), every_kind_of_entry_xml);
  EXPECT_EQ(mode_of("keep/real.xml"), 0640u);
  EXPECT_EQ(list(), (std::vector<std::string>{"english.loc", "english_loc.xml", "keep/", "keep/real.xml"}));
}

TEST_F(cli, output_through_a_dangling_link_creates_its_target) {
  write_file("english.loc", every_kind_of_entry());
  make_dir("keep");
  fs::create_symlink("keep/new.xml", at("english_loc.xml"));
  run_options opts;
  opts.umask = 022;
  expect_success(run({"english.loc"}, opts));
  EXPECT_TRUE(fs::is_symlink(at("english_loc.xml")));
  EXPECT_EQ(read_file("keep/new.xml"), every_kind_of_entry_xml);
  EXPECT_EQ(mode_of("keep/new.xml"), 0644u);
  EXPECT_EQ(list(), (std::vector<std::string>{"english.loc", "english_loc.xml", "keep/", "keep/new.xml"}));
}

// Only root can give a file to another user, so only a run as root shows the owner kept;
// also by a root without CAP_FOWNER, for whom a file of another owner is no longer its own
// once that owner is given to it.
TEST_F(cli, replaced_output_keeps_its_owner) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to make a file of another owner";
  for (const int dropped : {-1, CAP_FOWNER}) {
    SCOPED_TRACE(dropped < 0 ? "root" : "root without CAP_FOWNER");
    write_file("english.loc", every_kind_of_entry());
    write_file("english_loc.xml", "earlier output");
    set_mode("english_loc.xml", 0640);
    ASSERT_EQ(chown(at("english_loc.xml").c_str(), 12345, 23456), 0);
    run_options opts;
    opts.dropped_capability = dropped;
    expect_success(run({"english.loc"}, opts));
    struct stat st {};
    ASSERT_EQ(stat(at("english_loc.xml").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 12345u);
    EXPECT_EQ(st.st_gid, 23456u);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(read_file("english_loc.xml"), every_kind_of_entry_xml);
  }
}
// A program holding a read lease on the earlier output (a file server, for a client that
// has it open) is neither told to let go nor waited for: the run never opens the output for
// writing, and the move over it breaks no lease. The holder, which here would never let go,
// keeps reading the earlier bytes through the file it has open.
volatile sig_atomic_t told_to_let_go = 0;
extern "C" void note_the_lease_break(int) { told_to_let_go = 1; }

TEST_F(cli, output_under_a_read_lease_is_replaced_at_once) {
  write_file("english.loc", every_kind_of_entry());
  write_file("english_loc.xml", "earlier output");
  int to_test[2], to_holder[2];
  ASSERT_EQ(pipe(to_test), 0);
  ASSERT_EQ(pipe(to_holder), 0);
  const pid_t holder = fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {  // holds the lease until the test is done, then tells what it saw
    close(to_test[0]);
    close(to_holder[1]);
    signal(SIGIO, note_the_lease_break);
    const int fd = ::open(at("english_loc.xml").c_str(), O_RDONLY | O_CLOEXEC);
    const char held = fd >= 0 && fcntl(fd, F_SETLEASE, F_RDLCK) == 0 ? 'y' : 'n';
    char go = 0;
    if (write(to_test[1], &held, 1) != 1 || held != 'y' || read(to_holder[0], &go, 1) != 1) _exit(1);
    char report[64] = {told_to_let_go ? 't' : 'k'};
    const ssize_t got = pread(fd, report + 1, sizeof report - 1, 0);
    if (got < 0 || write(to_test[1], report, static_cast<size_t>(got) + 1) != got + 1) _exit(1);
    _exit(0);
  }
  close(to_test[1]);
  close(to_holder[0]);
  char held = 'n';
  const bool told = read(to_test[0], &held, 1) == 1;
  std::string report;
  if (told && held == 'y') {
    expect_success(run({"english.loc"}));
    EXPECT_EQ(read_file("english_loc.xml"), every_kind_of_entry_xml);
    EXPECT_EQ(write(to_holder[1], "g", 1), 1);
    char buf[64];
    for (ssize_t got; (got = read(to_test[0], buf, sizeof buf)) > 0;)
      report.append(buf, static_cast<size_t>(got));
  }
  close(to_test[0]);
  close(to_holder[1]);
  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
  if (!told || held != 'y') GTEST_SKIP() << "no leases here";
  EXPECT_EQ(report, "kearlier output") << "t: the holder was told to let go";
}

// Whether strace is there and may trace a program here.
bool strace_works() { return std::system("strace -o /dev/null true 2>/dev/null") == 0; }

// Runs `tool` with `args` under strace, which traces the system calls `calls` and acts on
// them as `inject` says (strace's -e inject=, without the names).
run_result run_traced(const std::string& tool, const std::vector<std::string>& args, const std::string& calls,
                      const std::string& inject, const run_options& opts) {
  // Leak checking stops the program's threads through ptrace, which a traced program
  // cannot; a build without it ignores the option.
  const char* asan = std::getenv("ASAN_OPTIONS");
  std::vector<std::string> all = {"-qq",
                                  "-o",
                                  "/dev/null",
                                  "-E",
                                  std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":detect_leaks=0",
                                  "-e",
                                  "trace=" + calls,
                                  "-e",
                                  "inject=" + calls + ":" + inject,
                                  tool};
  all.insert(all.end(), args.begin(), args.end());
  return cli_test::run_tool("/usr/bin/strace", all, opts);
}

// Runs setfacl with `args` on `path`; false if the file system keeps no ACL there.
bool set_acl(const std::string& args, const std::string& path) {
  EXPECT_EQ(std::system("setfacl --version >/dev/null 2>&1"), 0)
      << "setfacl is missing; scripts/deps.sh acl installs it";
  return std::system(("setfacl " + args + " '" + path + "' 2>/dev/null").c_str()) == 0;
}

// A replaced output keeps the extended attributes of the file it replaces, its ACL among
// them, and takes none from the folder's default ACL. A file capability is not kept: the
// system clears it whenever a file's contents change, so that new contents never get the
// privileges given to the old ones.
TEST_F(cli, replaced_output_keeps_its_extended_attributes) {
  // CAP_NET_BIND_SERVICE permitted and effective, in the form of revision 2 (20 bytes).
  std::string capability(20, '\0');
  capability[0] = 1;  // effective
  capability[3] = 2;  // revision 2
  capability[5] = 4;  // bit 10 of the permitted set
  struct row {
    const char* name;
    const char* folder_acl;  // setfacl arguments for the folder, "": none
    const char* file_acl;    // for the earlier output
    bool acl_on_file;
    const char* extra;  // an attribute that the earlier output gets besides user.note, "": none
    bool extra_kept;
  };
  const row rows[] = {
      {"a named user in the file's ACL", "", "-m u:65534:rw,g::r", true, "", false},
      // A file made in such a folder takes its default ACL; -b removes it again.
      {"a default ACL on the folder, none on the file", "-d -m u:65534:rwx", "-b", false, "", false},
      {"a file capability", "", "-b", false, "security.capability", false},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string folder = std::string("f") + std::to_string(&r - rows);
    make_dir(folder);
    if (*r.folder_acl && !set_acl(r.folder_acl, at(folder))) GTEST_SKIP() << "no ACLs here";
    write_file(folder + "/english.loc", every_kind_of_entry());
    const std::string output = at(folder + "/english_loc.xml");
    write_file(folder + "/english_loc.xml", "earlier output");
    set_mode(folder + "/english_loc.xml", 0750);
    if (!set_acl(r.file_acl, output)) GTEST_SKIP() << "no ACLs here";
    if (setxattr(output.c_str(), "user.note", "kept", 4, 0) != 0) GTEST_SKIP() << "no user attributes here";
    auto expected = xattrs_of(output);
    if (*r.extra) {
      if (geteuid() != 0) continue;  // only root may give a file capabilities
      ASSERT_EQ(setxattr(output.c_str(), r.extra, capability.data(), capability.size(), 0), 0)
          << std::strerror(errno);
      if (r.extra_kept) expected[r.extra] = capability;
    }
    const unsigned mode = mode_of(folder + "/english_loc.xml");
    ASSERT_EQ(expected.count("system.posix_acl_access"), r.acl_on_file ? 1u : 0u);

    expect_success(run({folder + "/english.loc"}));
    EXPECT_EQ(read_file(folder + "/english_loc.xml"), every_kind_of_entry_xml);
    EXPECT_EQ(xattrs_of(output), expected);
    EXPECT_EQ(mode_of(folder + "/english_loc.xml"), mode);
  }
}

// A new output is made as a plain create would make it: under a folder's default ACL the
// umask does not apply, and the ACL's mask follows the create mode (rw-).
TEST_F(cli, new_output_under_a_default_acl_is_made_as_a_plain_create) {
  make_dir("shared");
  if (!set_acl("-d -m u:65534:rw", at("shared"))) GTEST_SKIP() << "no ACLs here";
  write_file("shared/english.loc", every_kind_of_entry());
  const mode_t umask_before = umask(077);
  const int plain = open(at("shared/plain").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  umask(umask_before);
  ASSERT_GE(plain, 0);
  close(plain);
  run_options opts;
  opts.umask = 077;
  expect_success(run({"shared/english.loc"}, opts));
  EXPECT_EQ(mode_of("shared/english_loc.xml"), mode_of("shared/plain"));
  EXPECT_EQ(mode_of("shared/english_loc.xml") & 070, 060u);
  EXPECT_EQ(xattrs_of(at("shared/english_loc.xml")), xattrs_of(at("shared/plain")));
}

// In a sticky folder (/tmp) another user's file may be replaced by the owner of the folder,
// and by root; the owner of the file replaces it anyway.
TEST_F(cli, sticky_folder_lets_its_owner_and_the_file_owner_replace) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to make files of other owners";
  struct row {
    const char* name;
    unsigned folder_owner, file_owner;
    int run_as;  // -1: root
  };
  const row rows[] = {
      {"the file's owner", 0, 65534, 65534},
      {"the folder's owner", 65534, 12345, 65534},
      {"root", 0, 12345, -1},
  };
  open_to_all("", 0755);
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string folder = std::string("s") + std::to_string(&r - rows);
    make_dir(folder);
    set_mode(folder, 01777);
    ASSERT_EQ(chown(at(folder).c_str(), r.folder_owner, r.folder_owner), 0);
    write_file(folder + "/english.loc", every_kind_of_entry());
    set_mode(folder + "/english.loc", 0644);
    write_file(folder + "/english_loc.xml", "earlier output");
    set_mode(folder + "/english_loc.xml", 0666);
    ASSERT_EQ(chown(at(folder + "/english_loc.xml").c_str(), r.file_owner, r.file_owner), 0);
    run_options opts;
    opts.uid = r.run_as;
    expect_success(run({folder + "/english.loc"}, opts));
    EXPECT_EQ(read_file(folder + "/english_loc.xml"), every_kind_of_entry_xml);
  }
}

// In a user namespace (a rootless container) its root's CAP_FOWNER holds only for files
// whose owner has a name there: another user's file in a sticky folder is refused at the
// start, as the move would be refused at the end.
TEST_F(cli, sticky_folder_in_a_user_namespace_refuses_an_owner_without_a_name_there) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to make files of other owners";
  // The user nobody becomes root of a namespace of its own, in which only it has a name.
  const std::vector<std::string> as_root_of_a_namespace = {"--reuid=65534", "--regid=65534", "--clear-groups",
                                                           "unshare", "-r"};
  std::vector<std::string> probe = as_root_of_a_namespace;
  probe.push_back("true");
  if (cli_test::run_tool("/usr/bin/setpriv", probe).exit_status != 0)
    GTEST_SKIP() << "no user namespaces here";
  open_to_all("", 0755);
  make_dir("tmp");
  set_mode("tmp", 01777);
  write_file("tmp/english.loc", every_kind_of_entry());
  set_mode("tmp/english.loc", 0644);
  write_file("tmp/english_loc.xml", "earlier output");
  set_mode("tmp/english_loc.xml", 0666);
  ASSERT_EQ(chown(at("tmp/english_loc.xml").c_str(), 12345, 12345), 0);
  const auto before = snapshot();
  std::vector<std::string> args = as_root_of_a_namespace;
  args.push_back(tool_for_any_user(VESK_TOOL));
  args.push_back("tmp/english.loc");
  run_options opts;
  opts.cwd = at("");
  const run_result r = cli_test::run_tool("/usr/bin/setpriv", args, opts);
  EXPECT_EQ(r.out, console("Impossible to open output file!"));
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(snapshot(), before);
}

// The temporary file's name no longer counts against PATH_MAX: an output whose path just
// fits is made, although its folder's path and that name would not.
TEST_F(cli, output_path_close_to_path_max_is_made) {
  const size_t output_size = PATH_MAX - 6;  // e_loc.xml in the folder; the temporary name is 11 bytes longer
  const size_t folder_size = output_size - at("").size() - std::strlen("/e_loc.xml");
  std::string folder;
  while (folder_size - folder.size() > 201) folder += std::string(200, 'd') + "/";
  folder += std::string(folder_size - folder.size(), 'd');
  ASSERT_EQ(at(folder + "/e_loc.xml").size(), output_size);
  make_dir(folder);
  write_file(folder + "/e.loc", every_kind_of_entry());
  expect_success(run({at(folder + "/e.loc")}));
  EXPECT_EQ(read_file(folder + "/e_loc.xml"), every_kind_of_entry_xml);
  EXPECT_EQ(list(), with_folders({folder + "/e.loc", folder + "/e_loc.xml"}));
}

// A link at an output name whose path passes PATH_MAX (the input's just fits) is written
// through as any other: it is read through a handle on its folder.
TEST_F(cli, link_at_an_output_name_past_path_max_is_written_through) {
  const size_t input_size = PATH_MAX - 1;  // e_loc.xml is 4 bytes longer than e.loc
  const size_t folder_size = input_size - at("").size() - std::strlen("/e.loc");
  std::string folder;
  while (folder_size - folder.size() > 201) folder += std::string(200, 'd') + "/";
  folder += std::string(folder_size - folder.size(), 'd');
  ASSERT_EQ(at(folder + "/e.loc").size(), input_size);
  make_dir(folder);
  write_file(folder + "/e.loc", every_kind_of_entry());
  write_file("real.xml", "earlier output");
  const int dir = ::open(at(folder).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(dir, 0) << std::strerror(errno);
  ASSERT_EQ(symlinkat(at("real.xml").c_str(), dir, "e_loc.xml"), 0) << std::strerror(errno);
  expect_success(run({at(folder + "/e.loc")}));
  struct stat st {};
  EXPECT_EQ(fstatat(dir, "e_loc.xml", &st, AT_SYMLINK_NOFOLLOW), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  close(dir);
  EXPECT_EQ(read_file("real.xml"), every_kind_of_entry_xml);
}

// The system follows 40 symbolic links in a row (a 41st it takes for a loop), and so does
// the tool, at the output name and at the input.
TEST_F(cli, forty_links_in_a_row_are_followed) {
  make_dir("out");
  write_file("out/english.loc", every_kind_of_entry());
  write_file("out/real.xml", "earlier output");
  make_link_chain("out/english_loc.xml", 40, "real.xml");
  expect_success(run({"out/english.loc"}));
  EXPECT_EQ(read_file("out/real.xml"), every_kind_of_entry_xml);
  EXPECT_TRUE(fs::is_symlink(at("out/english_loc.xml")));

  make_dir("in");
  write_file("in/real.loc", every_kind_of_entry());
  make_link_chain("in/english.loc", 40, "real.loc");
  expect_success(run({"in/english.loc"}));
  EXPECT_EQ(read_file("in/english_loc.xml"), every_kind_of_entry_xml);
  EXPECT_EQ(read_file("in/real.loc"), every_kind_of_entry());
}

// Linux refuses to follow another user's link only in a sticky folder that every user may
// write to (/tmp): in a sticky folder that only a group may write to (mode 1775), such a
// link is followed, at the output name and at the input.
TEST_F(cli, links_of_others_in_a_sticky_folder_of_a_group_are_followed) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to make links of other owners";
  make_dir("grp");
  set_mode("grp", 01775);
  write_file("grp/english.loc", every_kind_of_entry());
  write_file("real.xml", "earlier output");
  fs::create_symlink("../real.xml", at("grp/english_loc.xml"));
  ASSERT_EQ(lchown(at("grp/english_loc.xml").c_str(), 12345, 12345), 0);
  expect_success(run({"grp/english.loc"}));
  EXPECT_EQ(read_file("real.xml"), every_kind_of_entry_xml);
  EXPECT_TRUE(fs::is_symlink(at("grp/english_loc.xml")));

  write_file("real.loc", every_kind_of_entry());
  fs::create_symlink("../real.loc", at("grp/french.loc"));
  ASSERT_EQ(lchown(at("grp/french.loc").c_str(), 12345, 12345), 0);
  expect_success(run({"grp/french.loc"}));
  EXPECT_EQ(read_file("grp/french_loc.xml"), every_kind_of_entry_xml);
}

// What a replaced file keeps is kept as far as the system allows: an attribute or an owner
// that it refuses to read or set (it keeps no such thing, or this process may not) is
// dropped, and the run succeeds. Its access ACL is the exception: a file in place without it
// could let in a user whom the earlier output kept out, so an ACL that cannot be read or set
// fails the run, as does one taken from the folder's default ACL that cannot be removed
// from a new file that replaces one without. Where only the list of attributes is refused,
// the ACL is read by its name. Any other error, such as an I/O error, fails the run, with
// the earlier output left as it was. The errors are injected with strace.
TEST_F(cli, errors_while_keeping_what_the_replaced_file_has) {
  enum class acl { none, on_file, on_folder };
  struct row {
    const char* name;
    const char* calls;  // the system calls that fail, for strace
    const char* error;
    const char* line;
    bool note_kept;  // whether the new output has the earlier one's user.note
    // on_file: the earlier output has an access ACL, which the new one must have too;
    // on_folder: the folder has a default ACL, which the new output must not keep.
    acl where = acl::none;
  };
  const char* const cannot_open = "Impossible to open output file!";
  const char* const cannot_write = "Impossible to write output file!";
  const row rows[] = {
      {"listing the attributes", "listxattr,flistxattr", "EIO", cannot_open, false},
      {"reading an attribute", "getxattr,fgetxattr", "EIO", cannot_open, false},
      {"removing the ACL that a new file got", "fremovexattr", "EIO", cannot_write, false},
      {"setting an attribute", "fsetxattr", "EIO", cannot_write, false},
      {"changing the owner", "fchown", "EIO", cannot_write, false},
      {"attributes not kept by the file system", "listxattr,flistxattr", "EOPNOTSUPP", success, false},
      {"an attribute gone between its listing and its reading", "getxattr,fgetxattr", "ENODATA", success,
       false},
      {"listing the attributes refused", "listxattr,flistxattr", "EACCES", success, false},
      {"reading an attribute refused", "getxattr,fgetxattr", "EACCES", success, false},
      {"setting an attribute refused", "fsetxattr", "EPERM", success, false},
      {"removing an ACL that the new file does not have refused", "fremovexattr", "EACCES", success, true},
      {"changing the owner refused", "fchown", "EPERM", success, true},
      {"listing refused, the ACL read by its name", "listxattr,flistxattr", "EACCES", success, false,
       acl::on_file},
      {"reading the ACL refused", "getxattr,fgetxattr", "EACCES", cannot_open, false, acl::on_file},
      {"reading the ACL not permitted", "getxattr,fgetxattr", "EPERM", cannot_open, false, acl::on_file},
      {"listing and reading refused", "listxattr,flistxattr,getxattr,fgetxattr", "EACCES", cannot_open, false,
       acl::on_file},
      {"setting the ACL refused", "fsetxattr", "EACCES", cannot_write, false, acl::on_file},
      {"setting the ACL unsupported", "fsetxattr", "EOPNOTSUPP", cannot_write, false, acl::on_file},
      {"removing the folder's default ACL refused", "fremovexattr", "EACCES", cannot_write, false,
       acl::on_folder},
  };
  if (!strace_works())
    GTEST_SKIP() << "strace is missing (scripts/deps.sh strace installs it) or cannot trace here";
  write_file("english.loc", every_kind_of_entry());
  const std::string output = at("english_loc.xml");
  for (const row& r : rows) {
    SCOPED_TRACE(std::string(r.name) + ": " + r.error);
    fs::remove(output);
    if (r.where == acl::on_folder && !set_acl("-d -m u:65534:rw", at(""))) GTEST_SKIP() << "no ACLs here";
    write_file("english_loc.xml", "earlier output");
    if (setxattr(output.c_str(), "user.note", "kept", 4, 0) != 0) GTEST_SKIP() << "no user attributes here";
    // A user whom the earlier output's ACL keeps out, though its other permission bits let
    // everyone read it.
    if (r.where == acl::on_file && !set_acl("-m u:65534:---", output)) GTEST_SKIP() << "no ACLs here";
    if (r.where == acl::on_folder) {
      ASSERT_TRUE(set_acl("-b", output));
    }
    const auto before = snapshot();
    const auto attrs_before = xattrs_of(output);
    ASSERT_EQ(attrs_before.count("system.posix_acl_access"), r.where == acl::on_file ? 1u : 0u);
    run_options opts;
    opts.cwd = at("");
    const run_result res =
        run_traced(VESK_TOOL, {"english.loc"}, r.calls, std::string("error=") + r.error, opts);
    if (r.where == acl::on_folder) set_acl("-k", at(""));
    EXPECT_EQ(res.err, "");
    EXPECT_EQ(res.out, console(r.line));
    if (std::string(r.line) != success) {
      EXPECT_EQ(res.exit_status, 1);
      EXPECT_EQ(snapshot(), before);
      EXPECT_EQ(xattrs_of(output), attrs_before);
      continue;
    }
    EXPECT_EQ(res.exit_status, 0);
    EXPECT_EQ(read_file("english_loc.xml"), every_kind_of_entry_xml);
    const auto attrs = xattrs_of(output);
    EXPECT_EQ(attrs.count("user.note"), r.note_kept ? 1u : 0u);
    if (r.where == acl::on_file) {
      EXPECT_EQ(attrs.count("system.posix_acl_access"), 1u);
      if (attrs.count("system.posix_acl_access")) {
        EXPECT_EQ(attrs.at("system.posix_acl_access"), attrs_before.at("system.posix_acl_access"));
      }
    } else {
      EXPECT_EQ(attrs.count("system.posix_acl_access"), 0u);
    }
    EXPECT_EQ(list(), (std::vector<std::string>{"english.loc", "english_loc.xml"}));
  }
}
#endif

#ifdef _WIN32
// Another program (a virus scanner, an indexer) that has the earlier output open keeps it
// from being replaced while it holds it. Without letting it be deleted (as a file opened
// with fopen is held), it stops the run at the start, when the output is opened for
// writing and deletion; letting it be deleted too, it stops the final move, which replaces
// no file that is open. For a moment, the run waits for it; for good, the run fails and
// leaves the earlier output.
TEST_F(cli, output_held_by_another_program) {
  struct hold_case {
    const char* name;
    DWORD share;    // what the other program lets others do with the file
    bool released;  // released while the run waits for it, or held for good
    const char* line;
  };
  const DWORD all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  const hold_case cases[] = {
      {"at_the_open_released", FILE_SHARE_READ, true, success},
      {"at_the_open_for_good", FILE_SHARE_READ, false, "Impossible to open output file!"},
      {"writable_at_the_open_released", FILE_SHARE_READ | FILE_SHARE_WRITE, true, success},
      {"writable_at_the_open_for_good", FILE_SHARE_READ | FILE_SHARE_WRITE, false,
       "Impossible to open output file!"},
      {"at_the_move_released", all, true, success},
      {"at_the_move_for_good", all, false, "Impossible to write output file!"},
  };
  write_file("english.loc", every_kind_of_entry());
  for (const hold_case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file("english_loc.xml", "earlier output");
    HANDLE held = CreateFileW(path("english_loc.xml").c_str(), GENERIC_READ, c.share, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    run_options opts;
    opts.cwd = at("");
    cli_test::running_tool tool(VESK_TOOL, {"english.loc"}, opts);
    if (c.released && !(c.share & FILE_SHARE_DELETE)) {
      // Released once the run has printed its banner, which it does just before it opens
      // the output.
      EXPECT_TRUE(tool.wait_for_output(20));
      Sleep(200);
      CloseHandle(held);
    } else if (c.released) {
      // Released once the run has its temporary file, while it retries the move.
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      bool seen = false;
      while (!seen && std::chrono::steady_clock::now() < deadline) {
        for (const std::string& entry : list()) seen = seen || entry.rfind(".vesk_loc_ext-", 0) == 0;
        if (!seen) Sleep(1);
      }
      EXPECT_TRUE(seen);
      Sleep(200);
      CloseHandle(held);
    }
    const run_result r = tool.wait();
    if (!c.released) CloseHandle(held);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, console(c.line));
    EXPECT_EQ(r.exit_status, c.released ? 0 : 1);
    EXPECT_EQ(read_file("english_loc.xml"), c.released ? every_kind_of_entry_xml : "earlier output");
    EXPECT_EQ(list(), (std::vector<std::string>{"english.loc", "english_loc.xml"}));
  }
}
#endif

#ifdef _WIN32
// Windows has attributes where POSIX has permission bits: a new output has none, a replaced
// one keeps those of the file it replaces.
TEST_F(cli, output_attributes_are_those_of_the_replaced_file) {
  write_file("english.loc", every_kind_of_entry());
  const auto attributes = [&] {
    return GetFileAttributesW(path("english_loc.xml").c_str()) &
           (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
  };
  expect_success(run({"english.loc"}));
  EXPECT_EQ(attributes(), 0u);
  write_file("english_loc.xml", "earlier output");
  ASSERT_TRUE(SetFileAttributesW(path("english_loc.xml").c_str(), FILE_ATTRIBUTE_HIDDEN));
  expect_success(run({"english.loc"}));
  EXPECT_EQ(attributes(), static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN));
  EXPECT_EQ(read_file("english_loc.xml"), every_kind_of_entry_xml);
  EXPECT_EQ(list(), (std::vector<std::string>{"english.loc", "english_loc.xml"}));
}
#endif

TEST_F(cli, closed_console_does_not_stop_the_run) {
  write_file("english.loc", every_kind_of_entry());
  run_options opts;
  opts.stdout_closed = true;
  const run_result r = run({"english.loc"}, opts);
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(read_file("english_loc.xml"), every_kind_of_entry_xml);
  EXPECT_EQ(list(), (std::vector<std::string>{"english.loc", "english_loc.xml"}));
}

#ifdef _WIN32
// A program started without a console window (by a service, a build tool, a scheduled task)
// has nobody to read a prompt: even as the only process on a console that is its input and
// output, it ends at once, far within the prompt's 60 seconds. (Every other run here goes
// through pipes, which keep the prompt away too.)
TEST_F(cli, console_without_a_window_does_not_wait_for_a_key) {
  write_file("english.loc", every_kind_of_entry());
  run_options opts;
  opts.console_without_window = true;
  opts.timeout_seconds = 30;
  const run_result r = run({"english.loc"}, opts);
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(read_file("english_loc.xml"), every_kind_of_entry_xml);
}
#endif

// How a run is interrupted: a signal, or on Windows a console control event, which ends a
// console program with the status STATUS_CONTROL_C_EXIT. (Closing the console window cannot
// be done from a test; it reaches the same handler as these two.)
#ifdef _WIN32
const auto interruptions =
    ::testing::Values(static_cast<int>(CTRL_C_EVENT), static_cast<int>(CTRL_BREAK_EVENT));
bool ended_by(const run_result& r, int) { return r.exit_status == static_cast<int>(STATUS_CONTROL_C_EXIT); }
std::string interruption_name(const ::testing::TestParamInfo<int>& p) {
  return p.param == CTRL_C_EVENT ? "ctrl_c" : "ctrl_break";
}
#else
const auto interruptions = ::testing::Values(SIGINT, SIGTERM, SIGHUP);
bool ended_by(const run_result& r, int sig) { return r.signal == sig; }
std::string interruption_name(const ::testing::TestParamInfo<int>& p) { return strsignal(p.param); }
#endif

// The interruption comes once the run has its temporary file (or, should that never be
// seen, once the output has changed or a deadline has passed). A run caught with its
// temporary file must end by the interruption, without leaving that file; the output is
// then either the earlier one or, if the move had just happened, the complete new one.
class interrupted : public cli, public ::testing::WithParamInterface<int> {};

TEST_P(interrupted, run_leaves_no_temporary_file) {
  const int sig = GetParam();
  const int n = 100000;
  write_file("english.loc", many_strings_loc(n));
  const std::string earlier = "earlier output";
  write_file("english_loc.xml", earlier);

  run_options opts;
  opts.cwd = at("");
  cli_test::running_tool tool(VESK_TOOL, {"english.loc"}, opts);
  const bool caught = wait_for_temp_file(tool, "english_loc.xml");
#ifndef _WIN32
  EXPECT_TRUE(caught) << "the run was not seen with its temporary file";
#endif
  // Wine sends Ctrl+C to a console but refuses Ctrl+Break.
  if (!tool.send_signal(sig)) GTEST_SKIP() << "this system does not send " << interruption_name({sig, 0});
  const run_result r = tool.wait();

  EXPECT_EQ(r.err, "");
  const std::string output = read_file("english_loc.xml");
  if (caught) {
    EXPECT_TRUE(ended_by(r, sig)) << "exit status " << r.exit_status << ", signal " << r.signal;
  }
  if (ended_by(r, sig)) {
    EXPECT_EQ(r.out, banner);
    EXPECT_TRUE(output == earlier || same_bytes(output, many_strings_xml(n)));
  } else {
    expect_success(r);
    EXPECT_TRUE(same_bytes(output, many_strings_xml(n)));
  }
  EXPECT_EQ(list(), (std::vector<std::string>{"english.loc", "english_loc.xml"}));
}

INSTANTIATE_TEST_SUITE_P(cli, interrupted, interruptions, interruption_name);

#ifndef _WIN32
// A shell starts a background command with SIGINT ignored, so that a Ctrl+C at the terminal
// leaves it running; the tool keeps it so.
TEST_F(cli, ignored_sigint_stays_ignored) {
  const int n = 100000;
  write_file("english.loc", many_strings_loc(n));
  run_options opts;
  opts.cwd = at("");
  opts.sigint_ignored = true;
  cli_test::running_tool tool(VESK_TOOL, {"english.loc"}, opts);
  EXPECT_TRUE(wait_for_temp_file(tool, "english_loc.xml")) << "the run was not seen with its temporary file";
  ASSERT_TRUE(tool.send_signal(SIGINT));
  const run_result r = tool.wait();
  EXPECT_EQ(r.err, "");
  expect_success(r);
  EXPECT_TRUE(same_bytes(read_file("english_loc.xml"), many_strings_xml(n)));
  EXPECT_EQ(list(), (std::vector<std::string>{"english.loc", "english_loc.xml"}));
}
#endif

#ifndef _WIN32
// Once the move of the temporary file over the output has begun, the run is done: an
// interruption that comes then, or after it until the process ends, is dropped, and the run
// ends with its success line and status 0, the new output in place. One that comes before,
// while the temporary file gets its name (the signals wait then), still ends the run by the
// signal before the move, leaving the earlier output. strace sends the signal as the run
// enters the call.
TEST_F(cli, interruption_from_the_move_on_is_dropped) {
  struct row {
    const char* name;
    const char* calls;
    const char* when;  // which of their calls, as strace counts them
    bool moved;
  };
  const row rows[] = {
      // The first linkat asks, when the output is opened, whether a file without a name
      // can be named later; the second names it.
      {"while the temporary file is named", "linkat", "2+", false},
      {"during the move", "rename,renameat,renameat2", "1", true},
      {"while the folder is synced after the move", "fsync", "2", true},
      {"while the success line is written", "writev", "5", true},  // after the banner's four
  };
  if (!strace_works())
    GTEST_SKIP() << "strace is missing (scripts/deps.sh strace installs it) or cannot trace here";
  write_file("english.loc", every_kind_of_entry());
  for (const row& r : rows) {
    for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
      SCOPED_TRACE(std::string(r.name) + ", " + strsignal(sig));
      write_file("english_loc.xml", "earlier output");
      run_options opts;
      opts.cwd = at("");
      const run_result res = run_traced(VESK_TOOL, {"english.loc"}, r.calls,
                                        std::string("signal=") +
                                            (sig == SIGINT    ? "SIGINT"
                                             : sig == SIGTERM ? "SIGTERM"
                                                              : "SIGHUP") +
                                            ":when=" + r.when,
                                        opts);
      EXPECT_EQ(res.err, "");
      if (r.moved) {
        expect_success(res);
        EXPECT_EQ(read_file("english_loc.xml"), every_kind_of_entry_xml);
      } else {
        EXPECT_EQ(res.signal, sig) << "exit status " << res.exit_status;
        EXPECT_EQ(res.out, banner);
        EXPECT_EQ(read_file("english_loc.xml"), "earlier output");
      }
      EXPECT_EQ(list(), (std::vector<std::string>{"english.loc", "english_loc.xml"}));
    }
  }
}

// In a folder that the run may enter but not read, whether the folder is append-only can
// only be asked through statx. Where that fails, the run cannot tell whether the move would
// be refused, which in an append-only folder would leave the temporary file there for good:
// it refuses the output before any work, with nothing made.
TEST_F(cli, append_only_flag_that_cannot_be_read) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run as a user who cannot read the folder";
  if (!strace_works())
    GTEST_SKIP() << "strace is missing (scripts/deps.sh strace installs it) or cannot trace here";
  open_to_all("", 0755);
  for (const bool append_only : {false, true}) {
    SCOPED_TRACE(append_only ? "an append-only folder" : "a folder without the flag");
    const std::string folder = append_only ? "ao" : "plain";
    make_dir(folder);
    write_file(folder + "/english.loc", every_kind_of_entry());
    set_mode(folder + "/english.loc", 0644);
    ASSERT_EQ(chown(at(folder).c_str(), 65534, 65534), 0);
    set_mode(folder, 0311);
    if (append_only && !cli::set_append_only(at(folder), true)) GTEST_SKIP() << "no append-only folders here";
    const auto before = snapshot();
    run_options opts;
    opts.cwd = at(folder);
    opts.uid = 65534;
    const run_result res =
        run_traced(tool_for_any_user(VESK_TOOL), {"english.loc"}, "statx", "error=EIO", opts);
    EXPECT_EQ(res.err, "");
    EXPECT_EQ(res.out, console("Impossible to open output file!"));
    EXPECT_EQ(res.exit_status, 1);
    EXPECT_EQ(snapshot(), before);
  }
}
#endif

// The output name, made from the input path as given, and where the file lands.
struct name_case {
  std::string name;
  std::string cwd;     // where the tool runs, inside the scratch folder ("": the scratch folder)
  std::string arg;     // the input path given to the tool
  std::string input;   // where that input is, from the scratch folder
  std::string output;  // where the output must land, from the scratch folder
};
void PrintTo(const name_case& c, std::ostream* os) { *os << c.name; }

class output_name : public cli, public ::testing::WithParamInterface<name_case> {};

TEST_P(output_name, lands_beside_the_input) {
  const name_case& c = GetParam();
  if (!c.cwd.empty()) make_dir(c.cwd);
  if (c.input.find('/') != std::string::npos) make_dir(c.input.substr(0, c.input.rfind('/')));
  write_file(c.input, every_kind_of_entry());
  expect_success(run({c.arg}, {}, c.cwd));
  EXPECT_EQ(read_file(c.output), every_kind_of_entry_xml);
  EXPECT_EQ(list(), with_folders({c.input, c.output, c.cwd.empty() ? c.input : c.cwd + "/"}));
}

INSTANTIATE_TEST_SUITE_P(
    cli, output_name,
    ::testing::Values(
        name_case{"plain", "", "english.loc", "english.loc", "english_loc.xml"},
        name_case{"first_dot_only", "", "a.b.loc", "a.b.loc", "a_b.loc.xml"},
        name_case{"no_dot", "", "english", "english", "english.xml"},
        name_case{"dot_in_folder_only", "", "d.x/english", "d.x/english", "d.x/english.xml"},
        name_case{"dot_folder", "", "./english.loc", "english.loc", "english_loc.xml"},
        name_case{"leading_dot", "", ".hidden", ".hidden", "_hidden.xml"},
        name_case{"subfolder", "", "sub/english.loc", "sub/english.loc", "sub/english_loc.xml"},
        name_case{"parent_folder", "run", "../english.loc", "english.loc", "english_loc.xml"},
        name_case{"unicode", "", "Переводы/日本語.loc", "Переводы/日本語.loc", "Переводы/日本語_loc.xml"},
#ifdef _WIN32
        name_case{"backslash_folder", "", "data\\english.loc", "data/english.loc", "data/english_loc.xml"},
        name_case{"unicode_backslash", "", "Переводы\\日本語.loc", "Переводы/日本語.loc",
                  "Переводы/日本語_loc.xml"},
        name_case{"unicode_dot_in_folder", "", "Пере.воды\\日本語", "Пере.воды/日本語",
                  "Пере.воды/日本語.xml"}),
#else
        // On POSIX "\" is a character of the file name, not a separator.
        name_case{"backslash_in_name", "", "data\\english.loc", "data\\english.loc",
                  "data\\english_loc.xml"}),
#endif
    loc_test::case_name());

#ifndef _WIN32
// Permission bits: those of a new file under the umask, or those of the replaced file.
struct mode_case {
  std::string name;
  int umask;
  int existing;  // mode of an earlier output, -1: none
  unsigned expected;
};
void PrintTo(const mode_case& c, std::ostream* os) { *os << c.name; }

class output_mode : public cli, public ::testing::WithParamInterface<mode_case> {};

TEST_P(output_mode, follows_the_umask_or_the_replaced_file) {
  const mode_case& c = GetParam();
  write_file("english.loc", every_kind_of_entry());
  if (c.existing >= 0) {
    write_file("english_loc.xml", std::string(1000, 'o'));  // longer than the new text
    set_mode("english_loc.xml", static_cast<unsigned>(c.existing));
  }
  run_options opts;
  opts.umask = c.umask;
  expect_success(run({"english.loc"}, opts));
  EXPECT_EQ(read_file("english_loc.xml"), every_kind_of_entry_xml);
  EXPECT_EQ(mode_of("english_loc.xml"), c.expected);
  EXPECT_EQ(list(), (std::vector<std::string>{"english.loc", "english_loc.xml"}));
}

INSTANTIATE_TEST_SUITE_P(cli, output_mode,
                         ::testing::Values(mode_case{"new_under_umask_022", 022, -1, 0644},
                                           mode_case{"new_under_umask_077", 077, -1, 0600},
                                           mode_case{"replaced_0640", 022, 0640, 0640},
                                           mode_case{"replaced_0604_under_umask_077", 077, 0604, 0604},
                                           // The system clears these two whenever a file's
                                           // contents change.
                                           mode_case{"replaced_set_user_id_4755", 022, 04755, 0755},
                                           mode_case{"replaced_set_group_id_2755", 022, 02755, 0755},
                                           // Without group execute it marks the file for
                                           // mandatory locking, which stays.
                                           mode_case{"replaced_set_group_id_2745", 022, 02745, 02745}),
                         loc_test::case_name());
#endif

#ifndef _WIN32
// Watches every file under a folder that can be named by a path for writes and changes of
// its attributes. Opening a file for writing is seen too, once it is closed: file watchers
// and sync clients take that for a change.
class write_watch {
 public:
  explicit write_watch(const std::string& root) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    std::error_code ec;
    for (fs::recursive_directory_iterator it(fs::u8path(root), ec), end; !ec && it != end; it.increment(ec)) {
      if (!fs::is_regular_file(it->symlink_status(ec))) continue;
      const int wd = inotify_add_watch(fd_, it->path().c_str(), IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE);
      if (wd >= 0) files_[wd] = it->path().generic_u8string().substr(root.size() + 1);
    }
  }
  ~write_watch() { close(fd_); }
  write_watch(const write_watch&) = delete;
  write_watch& operator=(const write_watch&) = delete;

  // What was seen so far: the file and the kind of event, one entry each.
  std::vector<std::string> seen() const {
    std::vector<std::string> events;
    alignas(inotify_event) char buf[4096];
    for (ssize_t got; (got = read(fd_, buf, sizeof buf)) > 0;) {
      for (ssize_t at = 0; at < got;) {
        inotify_event e{};
        std::memcpy(&e, buf + at, sizeof e);
        at += static_cast<ssize_t>(sizeof e + e.len);
        const auto file = files_.find(e.wd);
        if (file == files_.end()) continue;
        events.push_back(file->second + (e.mask & IN_MODIFY        ? " modified"
                                         : e.mask & IN_ATTRIB      ? " attributes changed"
                                         : e.mask & IN_CLOSE_WRITE ? " closed after writing"
                                                                   : " other event"));
      }
    }
    return events;
  }

 private:
  int fd_;
  std::map<int, std::string> files_;
};
#endif

// Every run that fails: its one console line, status 1, and the scratch folder exactly as
// it was, without a new output, a changed earlier output or a temporary file. On Linux no
// file in it has even been opened for writing.
struct failure_case {
  std::string name;
  std::function<void(const cli&)> setup;
  std::vector<std::string> args;
  std::string line;
  run_options opts;
  bool needs_root = false;  // the setup makes files of other owners
  // The run reads gigabytes of text through the input stream: with blocks much smaller
  // than the default that is tens of millions of reads of the file, so the case is left to
  // the builds that keep the default.
  bool reads_gigabytes = false;
};
void PrintTo(const failure_case& c, std::ostream* os) { *os << c.name; }

class failing_run : public cli, public ::testing::WithParamInterface<failure_case> {
 protected:
  void expect_nothing_changes() const {
    const failure_case& c = GetParam();
    const auto before = snapshot();
#ifndef _WIN32
    const write_watch watch(at(""));
#endif
    const run_result r = run(c.args, c.opts);
    EXPECT_EQ(r.out, console(c.line));
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(snapshot(), before);
#ifndef _WIN32
    EXPECT_EQ(watch.seen(), std::vector<std::string>{});
#endif
  }
};

TEST_P(failing_run, prints_its_line_and_changes_nothing) {
  const failure_case& c = GetParam();
  if (!rlimit_tests && (c.opts.file_size_limit >= 0 || c.opts.address_space_limit >= 0))
    GTEST_SKIP() << "resource limits are not tested in this build";
#ifndef _WIN32
  if (c.needs_root && geteuid() != 0) GTEST_SKIP() << "needs root to make files of other owners";
#endif
  if (c.reads_gigabytes && stream_block_size < 65536)
    GTEST_SKIP() << "too slow with the small blocks of this build";
  c.setup(*this);
  if (IsSkipped()) return;
  {
    SCOPED_TRACE("no earlier output");
    expect_nothing_changes();
  }
  if (!HasFailure() && !fs::exists(fs::symlink_status(at("english_loc.xml")))) {
    SCOPED_TRACE("with an earlier output");
    write_file("english_loc.xml", "earlier output\r\n");
    expect_nothing_changes();
  }
}

// english.loc holds the bytes that `make` gives.
std::function<void(const cli&)> input(std::function<std::string()> make) {
  return [make](const cli& t) { t.write_file("english.loc", make()); };
}

#ifndef _WIN32
// Nine folders of 200 letters, one in the other: half of PATH_MAX.
std::string deep_folder() {
  std::string folder = std::string(200, 'd');
  for (int k = 1; k < 9; ++k) folder += "/" + std::string(200, 'd');
  return folder;
}
#endif

// Every malformed file of the shared table is rejected as of unknown type.
std::vector<failure_case> malformed_cases() {
  std::vector<failure_case> cases;
  for (const loc_test::malformed_file& f : loc_test::malformed_files()) {
    const std::string bytes = f.bytes;
    cases.push_back({f.name, input([bytes] { return bytes; }), {"english.loc"}, "Unkown file type!", {}});
  }
  return cases;
}

std::vector<failure_case> failure_cases() {
  const std::vector<std::string> english = {"english.loc"};
  const auto valid = input(every_kind_of_entry);
  run_options file_size_limit;
  file_size_limit.file_size_limit = 4096;
  // Permissions bind every user but root: a run as root drops to the user nobody. On
  // Windows the read-only attribute binds everyone.
  run_options unprivileged;
#ifndef _WIN32
  if (geteuid() == 0) unprivileged.uid = 65534;
#endif
  run_options address_space_limit;
  address_space_limit.address_space_limit = 64 << 20;
  return {
      {"no_argument", valid, {}, "Usage: vesk_loc_ext <input_file>", {}},
      {"two_arguments",
       [](const cli& t) {
         t.write_file("english.loc", every_kind_of_entry());
         t.write_file("french.loc", every_kind_of_entry());
       },
       {"english.loc", "french.loc"},
       "Too many arguments!",
       {}},
      {"missing_input", [](const cli&) {}, english, "Impossible to open input file!", {}},
      {"input_is_a_folder",
       [](const cli& t) { t.make_dir("english.loc"); },
       english,
       "Impossible to open input file!",
       {}},
#ifdef _WIN32
      {"input_is_a_device", valid, {"NUL"}, "Impossible to open input file!", {}},
#else
      {"input_is_a_fifo",
       [](const cli& t) { t.make_fifo("english.loc"); },
       english,
       "Impossible to open input file!",
       {}},
      // A file that opens but whose reads fail: the tool's own memory, from address 0 on.
      {"input_read_fails",
       [](const cli& t) { fs::create_symlink("/proc/self/mem", t.at("english.loc")); },
       english,
       "Impossible to read input file!",
       {}},
#endif
      {"output_is_a_folder",
       [valid](const cli& t) {
         valid(t);
         t.make_dir("english_loc.xml");
       },
       english,
       "Impossible to open output file!",
       {}},
#ifndef _WIN32  // no FIFOs, and no links made by the C++ library, on Windows
      {"output_is_a_fifo",
       [valid](const cli& t) {
         valid(t);
         t.make_fifo("english_loc.xml");
       },
       english,
       "Impossible to open output file!",
       {}},
      {"output_is_a_loop_of_links",
       [valid](const cli& t) {
         valid(t);
         fs::create_symlink("english_loc.xml", t.at("english_loc.xml"));
       },
       english,
       "Impossible to open output file!",
       {}},
      // The system follows 40 links in a row; a 41st is taken for a loop.
      {"output_behind_41_links",
       [valid](const cli& t) {
         valid(t);
         t.write_file("real.xml", "another file");
         t.make_link_chain("english_loc.xml", 41, "real.xml");
       },
       english,
       "Impossible to open output file!",
       {}},
      // The move would put the XML in the input's place.
      {"output_is_a_link_to_the_input",
       [valid](const cli& t) {
         valid(t);
         fs::create_symlink("english.loc", t.at("english_loc.xml"));
       },
       english,
       "Impossible to open output file!",
       {}},
      {"input_is_a_link_to_the_output_name",
       [](const cli& t) {
         t.write_file("english_loc.xml", every_kind_of_entry());
         fs::create_symlink("english_loc.xml", t.at("english.loc"));
       },
       english,
       "Impossible to open output file!",
       {}},
      // The input's bytes stay under another name, but its own name would lead to the XML.
      {"input_is_a_link_to_the_output_name_of_two_names",
       [](const cli& t) {
         t.write_file("english_loc.xml", every_kind_of_entry());
         fs::create_hard_link(t.at("english_loc.xml"), t.at("backup.loc"));
         fs::create_symlink("english_loc.xml", t.at("english.loc"));
       },
       english,
       "Impossible to open output file!",
       {}},
      // The input's link leads to the output by a path longer than PATH_MAX, so the tool
      // cannot name where it leads: the output, the input's only name, is refused all the
      // same.
      {"input_is_a_link_to_the_output_past_path_max",
       [](const cli& t) {
         t.make_dir(deep_folder());
         t.write_file(deep_folder() + "/english_loc.xml", every_kind_of_entry());
         std::string link;
         for (int k = 0; k < 1200; ++k) link += "./";
         fs::create_symlink(link + "english_loc.xml", t.at(deep_folder() + "/english.loc"));
         ASSERT_GT(t.at(deep_folder()).size() + 1 + link.size(), static_cast<size_t>(PATH_MAX));
       },
       {deep_folder() + "/english.loc"},
       "Impossible to open output file!",
       {}},
      // The move would be refused: only the owner of the file, of the folder, or root may
      // replace a file there.
      {"output_of_another_user_in_a_sticky_folder",
       [](const cli& t) {
         t.open_to_all("", 0755);
         t.make_dir("tmp");
         t.set_mode("tmp", 01777);
         t.write_file("tmp/english.loc", every_kind_of_entry());
         t.set_mode("tmp/english.loc", 0644);
         t.write_file("tmp/english_loc.xml", "earlier output");
         t.set_mode("tmp/english_loc.xml", 0666);
         ASSERT_EQ(chown(t.at("tmp/english_loc.xml").c_str(), 12345, 12345), 0);
       },
       {"tmp/english.loc"},
       "Impossible to open output file!",
       unprivileged,
       true},
      // In an append-only folder the temporary file could be named but never moved or
      // removed again.
      {"output_folder_append_only",
       [](const cli& t) {
         t.make_dir("ao");
         t.write_file("ao/english.loc", every_kind_of_entry());
         if (!cli::set_append_only(t.at("ao"), true)) GTEST_SKIP() << "no append-only folders here";
       },
       {"ao/english.loc"},
       "Impossible to open output file!",
       {},
       true},
      // Also where it may be entered but not read, which gives the run a handle on the
      // folder that only serves to name files in it.
      {"output_folder_append_only_and_not_readable",
       [](const cli& t) {
         t.open_to_all("", 0755);
         t.make_dir("ao");
         t.write_file("ao/english.loc", every_kind_of_entry());
         t.set_mode("ao/english.loc", 0644);
         ASSERT_EQ(chown(t.at("ao").c_str(), 65534, 65534), 0);
         t.set_mode("ao", 0311);
         if (!cli::set_append_only(t.at("ao"), true)) GTEST_SKIP() << "no append-only folders here";
       },
       {"ao/english.loc"},
       "Impossible to open output file!",
       unprivileged,
       true},
      // A link that another user has put in a sticky folder open to all is not followed,
      // even by root: it could lead the output onto any file.
      {"output_link_of_another_user_in_a_sticky_folder",
       [](const cli& t) {
         t.make_dir("tmp");
         t.set_mode("tmp", 01777);
         t.write_file("tmp/english.loc", every_kind_of_entry());
         t.write_file("victim.xml", "another file");
         fs::create_symlink("../victim.xml", t.at("tmp/english_loc.xml"));
         ASSERT_EQ(lchown(t.at("tmp/english_loc.xml").c_str(), 12345, 12345), 0);
       },
       {"tmp/english.loc"},
       "Impossible to open output file!",
       {},
       true},
      // Nor at the input: such a link could lead the run onto a file of that user's choosing,
      // here the output itself, which has a second name, so that the move would keep its
      // bytes under that name but replace them under the one the input leads to.
      {"input_link_of_another_user_in_a_sticky_folder",
       [](const cli& t) {
         t.make_dir("tmp");
         t.set_mode("tmp", 01777);
         t.write_file("tmp/english_loc.xml", every_kind_of_entry());
         fs::create_hard_link(t.at("tmp/english_loc.xml"), t.at("tmp/backup.loc"));
         fs::create_symlink("english_loc.xml", t.at("tmp/english.loc"));
         ASSERT_EQ(lchown(t.at("tmp/english.loc").c_str(), 12345, 12345), 0);
       },
       {"tmp/english.loc"},
       "Impossible to open input file!",
       {},
       true},
#endif
      {"output_is_read_only",
       [](const cli& t) {
         t.open_to_all("", 0777);
         t.write_file("english.loc", every_kind_of_entry());
         t.write_file("english_loc.xml", "earlier output");
         t.set_mode("english.loc", 0644);
         t.set_mode("english_loc.xml", 0444);
       },
       english, "Impossible to open output file!", unprivileged},
#ifndef _WIN32  // a folder's read-only attribute does not keep files from being made in it
      {"output_folder_not_writable",
       [](const cli& t) {
         t.open_to_all("", 0755);
         t.make_dir("ro");
         t.write_file("ro/english.loc", every_kind_of_entry());
         t.set_mode("ro/english.loc", 0644);
         t.set_mode("ro", 0555);
       },
       {"ro/english.loc"},
       "Impossible to open output file!",
       unprivileged},
#endif
      {"output_over_the_file_size_limit", input([] { return many_strings_loc(5000); }), english,
       "Impossible to write output file!", file_size_limit},
      {"tree_over_the_address_space_limit", input([] { return one_text_many_times(1000, 1 << 20); }), english,
       "Not enough memory!", address_space_limit},
      // 9 MB of file asking for a terabyte of tree: the pool stops at its ceiling.
      {"tree_over_the_memory_ceiling",
       input([] { return one_text_many_times(1000000, 1 << 20); }),
       english,
       "Not enough memory!",
       {},
       false,
       true},
  };
}

INSTANTIATE_TEST_SUITE_P(cli, failing_run, ::testing::ValuesIn(failure_cases()), loc_test::case_name());
INSTANTIATE_TEST_SUITE_P(malformed, failing_run, ::testing::ValuesIn(malformed_cases()),
                         loc_test::case_name());

// Runs that succeed under a limit: the console line, status 0, the exact XML, and nothing
// else left in the scratch folder.
struct success_case {
  std::string name;
  std::function<std::string()> loc;
  std::function<std::string()> xml;
  run_options opts;
};
void PrintTo(const success_case& c, std::ostream* os) { *os << c.name; }

class succeeding_run : public cli, public ::testing::WithParamInterface<success_case> {};

TEST_P(succeeding_run, writes_the_exact_xml) {
  const success_case& c = GetParam();
  if (!rlimit_tests && (c.opts.file_size_limit >= 0 || c.opts.address_space_limit >= 0))
    GTEST_SKIP() << "resource limits are not tested in this build";
  write_file("english.loc", c.loc());
  expect_success(run({"english.loc"}, c.opts));
  EXPECT_TRUE(same_bytes(read_file("english_loc.xml"), c.xml()));
  EXPECT_EQ(list(), (std::vector<std::string>{"english.loc", "english_loc.xml"}));
}

// A text of 16 MiB: under a 32 MiB address-space limit the tool and one copy of it fit,
// two copies do not.
std::string long_text() {
  std::string text(16 << 20, 0);
  for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + i % 23);
  return text;
}

// The XML of a file whose one string, id 1, holds long_text(): in the codes table, or in the
// sub-directory EN.
std::string long_text_xml(bool in_subdir) {
  const std::string string = "\t\t<string id=\"1\">" + long_text() + "</string>\r\n";
  return "<xml game=\"Vesk\">\r\n" +
         (in_subdir ? "\t<sub id=\"codes\"> </sub>\r\n\t<sub id=\"EN\">\r\n" + string
                    : "\t<sub id=\"codes\">\r\n" + string) +
         "\t</sub>\r\n</xml>\r\n\r\n";
}

// Three strings that all name one text of 20 MiB, and their XML: a tree of 60 MiB whose
// texts fill most of a pool region each but never what is left of the one before.
std::string three_texts_of_20_mib() { return loc_test::one_text_many_times(3, 20 << 20); }
std::string three_texts_of_20_mib_xml() {
  const std::string text(20 << 20, 'x');
  std::string xml = "<xml game=\"Vesk\">\r\n\t<sub id=\"codes\">\r\n";
  for (int id = 0; id < 3; ++id)
    xml += "\t\t<string id=\"" + std::to_string(id) + "\">" + text + "</string>\r\n";
  return xml + "\t</sub>\r\n</xml>\r\n\r\n";
}

std::vector<success_case> success_cases() {
  run_options address_space_limit;
  address_space_limit.address_space_limit = 32 << 20;
  // Room for the tree of three_texts_of_20_mib and the tool, not for the unused parts of
  // the pool regions its texts leave behind.
  run_options room_for_three_texts;
  room_for_three_texts.address_space_limit = 72 << 20;
  return {
      {"long_codes_text_held_once",
       [] {
         return loc_test::make_loc({{1, long_text()}});
       },
       [] { return long_text_xml(false); }, address_space_limit},
      {"long_two_byte_text_held_once",
       [] {
         return loc_test::make_loc({}, {{"EN", {{1, long_text()}}}});
       },
       [] { return long_text_xml(true); }, address_space_limit},
      {"regions_left_behind_give_their_room_back", three_texts_of_20_mib, three_texts_of_20_mib_xml,
       room_for_three_texts},
  };
}

INSTANTIATE_TEST_SUITE_P(cli, succeeding_run, ::testing::ValuesIn(success_cases()), loc_test::case_name());

}  // namespace
