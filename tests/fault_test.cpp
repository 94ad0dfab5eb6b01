// Every I/O system call of a run made to fail: the built tool runs under strace once for each
// such call that a clean run makes, with that one call failing, and once for each name the
// run calls more than once with every call of it failing, as on a system that always
// refuses it. The extractor on a small and on a large LOC file (whose reads fail in the
// middle of the walk), and the packer on a small LOC file and an edited XML (one text
// changed in place, one moved); on a new and on a replaced output (with a mode, an attribute
// and, as root, an owner to keep), as the test's user and, for root, as the user nobody.
// Each run must end with the console line of the step that failed and status 1, the folder
// left exactly as it was; or, where the failure is harmless (an attribute or owner the
// system will not keep, a console line that cannot be written, an answer the tool can do
// without), with the success and the folder of a clean run. The packer given an existing
// PO file as its output is refused, with every call failing in turn too: the run ends with
// status 1 and the PO file as it was, never replaced. Each case prints how its runs ended.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "loc_builder.h"
#include "loc_files.h"
#include "run_tool.h"
#include "xattrs.h"

namespace {

namespace fs = std::filesystem;
using cli_test::run_options;
using cli_test::run_result;
using loc_test::xattrs_of;

// The program under test: the extractor, the packer with an edited XML or a translated PO
// file as its second input, or the PO writer with a LOC file or two.
struct program {
  const char* file;  // its name in the build folder
  const char* path;  // where the build put it
  std::string banner;
  std::string usage;  // the line of a run without arguments
  std::vector<std::string> inputs;
  std::string output;
  std::string success;  // the console after the banner of a clean run
  // The packer reads the first bytes of both inputs before it opens the output, to tell
  // which path is the LOC file; the others open the output first.
  bool reads_heads_first = false;
};

const program extractor = {"vesk_loc_ext",
                           VESK_TOOL,
                           "\r\nVesk LOC files extractor\r\n--------------------------\r\n\r\n",
                           "Usage: vesk_loc_ext <input_file>",
                           {"in.loc"},
                           "in_loc.xml",
                           "File extracted successefully!\r\n"};
const program packer = {
    "vesk_loc_pack",
    VESK_PACK,
    "\r\nVesk LOC files packer\r\n--------------------------\r\n\r\n",
    "Usage: vesk_loc_pack <loc_file> <xml_file> [<output_file>]",
    {"in.loc", "in_loc.xml"},
    "in.loc.new",
    "Strings changed: 2 (in place: 1, moved: 1); bytes added: 22\r\nFile packed successfully!\r\n",
    true};

const program po_packer = {
    "vesk_loc_pack",
    VESK_PACK,
    "\r\nVesk LOC files packer\r\n--------------------------\r\n\r\n",
    "Usage: vesk_loc_pack <loc_file> <xml_file> [<output_file>]",
    {"in.loc", "fr.po"},
    "in.loc.new",
    "Messages applied: 2; not applied: 0 fuzzy, 0 untranslated, 0 with a changed source, 0 with no such "
    "key\r\n"
    "Strings changed: 2 (in place: 1, moved: 1); bytes added: 22\r\nFile packed successfully!\r\n",
    true};
// The packer given an existing PO file as its output, the slip of a translator who names
// the paths in another order: refused, and the PO file kept, whatever call fails.
const program pack_over_po = {"vesk_loc_pack",
                              VESK_PACK,
                              "\r\nVesk LOC files packer\r\n--------------------------\r\n\r\n",
                              "Usage: vesk_loc_pack <loc_file> <xml_file> [<output_file>]",
                              {"in.loc", "in_loc.xml", "fr.po"},
                              "fr.po",
                              "The output file given is a PO file!\r\n",
                              true};
const program po_template = {"vesk_loc_po",
                             VESK_PO,
                             "\r\nVesk LOC files PO writer\r\n--------------------------\r\n\r\n",
                             "Usage: vesk_loc_po <loc_file> [<translated_loc_file>]",
                             {"in.loc"},
                             "in.loc.pot",
                             "Messages: 4 (left out: 1 empty texts, 0 holding U+0004)\r\n"
                             "Template written successfully!\r\n"};
const program po_pair = {
    "vesk_loc_po",
    VESK_PO,
    "\r\nVesk LOC files PO writer\r\n--------------------------\r\n\r\n",
    "Usage: vesk_loc_po <loc_file> [<translated_loc_file>]",
    {"in.loc", "tr.loc"},
    "tr.loc.po",
    "Messages: 4 (left out: 1 empty texts, 0 holding U+0004)\r\n"
    "Translated: 0 (marked fuzzy: 0); untranslated: 0; strings of the translated file without a source: 0\r\n"
    "Same as the source, written untranslated: 4\r\n"
    "PO file written successfully!\r\n"};

// The PO file given to the packer: the same two changes as the XML below.
const std::string packer_po =
    "msgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n\n"
    "msgctxt \"codes/-2\"\nmsgid \"Neg\"\nmsgstr \"Ne\"\n\n"
    "msgctxt \"MENU/100\"\nmsgid \"It's\"\nmsgstr \"It is more\"\n";

// The packer's XML: every_kind_of_entry_xml with "Neg" shortened in place and "It's" made
// longer, so moved to the end of the file.
std::string packer_xml() {
  std::string xml = loc_test::every_kind_of_entry_xml;
  xml.replace(xml.find(">Neg<"), 5, ">Ne<");
  xml.replace(xml.find(">It&apos;s<"), 11, ">It is more<");
  return xml;
}
constexpr int nobody = 65534;
// The replaced output's owner in a run as root, so that keeping its owner takes a call.
constexpr int other_owner = 12345;

// What a call does, for the rules on how its failure may end.
enum class call_kind { read, open, stat, xattr, write, sync, mode_or_owner, link, rename, unlink, close };

// The system calls that are made to fail, with the errors each is given: an I/O error for
// all, an interruption for all but close (whose descriptor Linux has released by then), and
// what the system answers a full disk, a refused permission or an unsupported attribute.
// Names a system does not have are left out of the trace.
struct call_group {
  call_kind kind;
  std::vector<std::string> names;
  std::vector<std::string> errors;  // as strace names them
};

const std::vector<call_group>& call_groups() {
  const std::vector<std::string> refused = {"EIO", "EINTR", "EPERM", "EACCES", "EOPNOTSUPP"};
  static const std::vector<call_group> groups = {
      {call_kind::read,
       {"read", "pread64", "readv", "preadv", "preadv2", "readlink", "readlinkat"},
       {"EIO", "EINTR"}},
      {call_kind::open, {"open", "openat", "openat2", "creat"}, {"EIO", "EINTR"}},
      // The folder's flags are asked with an ioctl; whether the output may be written, and
      // whether /proc is there, with access checks.
      {call_kind::stat,
       {"stat", "fstat", "lstat", "newfstatat", "statx", "ioctl", "access", "faccessat", "faccessat2"},
       {"EIO", "EINTR"}},
      {call_kind::xattr,
       {"listxattr", "llistxattr", "flistxattr", "getxattr", "lgetxattr", "fgetxattr", "setxattr",
        "lsetxattr", "fsetxattr", "removexattr", "lremovexattr", "fremovexattr"},
       refused},
      {call_kind::write, {"write", "writev", "pwrite64", "pwritev", "pwritev2"}, {"EIO", "EINTR", "ENOSPC"}},
      {call_kind::sync, {"fsync", "fdatasync", "syncfs"}, {"EIO", "EINTR", "ENOSPC"}},
      {call_kind::mode_or_owner,
       {"chmod", "fchmod", "fchmodat", "chown", "fchown", "lchown", "fchownat"},
       refused},
      {call_kind::link, {"link", "linkat"}, refused},
      {call_kind::rename, {"rename", "renameat", "renameat2"}, {"EIO", "EINTR"}},
      {call_kind::unlink, {"unlink", "unlinkat"}, {"EIO", "EINTR"}},
      {call_kind::close, {"close"}, {"EIO"}},
  };
  return groups;
}

const call_group* group_of(const std::string& name) {
  for (const call_group& g : call_groups())
    for (const std::string& n : g.names)
      if (n == name) return &g;
  return nullptr;
}

// The whole set for strace's -e trace=, each name marked as one the system may lack.
std::string traced_set() {
  std::string set;
  for (const call_group& g : call_groups())
    for (const std::string& n : g.names) set += (set.empty() ? "?" : ",?") + n;
  return set;
}

// One line of an strace log.
struct traced_call {
  std::string name;
  std::string first_arg;  // as strace shows it: a descriptor, AT_FDCWD, a quoted path
  long long result = 0;
  std::string line;  // without the process id
};

// The calls of an strace log written with -f -qq and without signals, in order.
std::vector<traced_call> read_trace(const std::string& path) {
  std::vector<traced_call> calls;
  std::ifstream f(path);
  for (std::string line; std::getline(f, line);) {
    size_t at = line.find_first_not_of("0123456789 ");
    if (at == std::string::npos) continue;
    line.erase(0, at);
    const size_t open = line.find('(');
    if (open == std::string::npos || line.compare(0, 3, "---") == 0 || line.compare(0, 3, "+++") == 0)
      continue;
    traced_call c;
    c.name = line.substr(0, open);
    bool quoted = false;
    for (at = open + 1; at < line.size(); ++at) {
      if (quoted && line[at] == '\\') {
        ++at;
      } else if (line[at] == '"') {
        quoted = !quoted;
      } else if (!quoted && (line[at] == ',' || line[at] == ')')) {
        break;
      }
    }
    c.first_arg = line.substr(open + 1, at - open - 1);
    const size_t equals = line.rfind(") = ");
    if (equals != std::string::npos) c.result = std::strtoll(line.c_str() + equals + 4, nullptr, 10);
    c.line = line;
    calls.push_back(c);
  }
  return calls;
}

// What a call of the clean run acts on, and the step of the run it belongs to.
enum class role { console, input, output, other };
enum class step { open_input, open_output, read_input, write_output, done };

const char* line_of(step s) {
  switch (s) {
    case step::open_input: return "Impossible to open input file!";
    case step::open_output: return "Impossible to open output file!";
    case step::read_input: return "Impossible to read input file!";
    case step::write_output: return "Impossible to write output file!";
    case step::done: return "";
  }
  return "";
}

struct placed_call {
  traced_call call;
  role acts_on = role::other;
  step in_step = step::open_input;
  int console_line = -1;  // for a console write: which line of the console it writes, from 0
};

int descriptor(const std::string& arg) {
  char* end = nullptr;
  const long fd = std::strtol(arg.c_str(), &end, 10);
  return end != arg.c_str() && *end == '\0' ? static_cast<int>(fd) : -1;
}

// Places each call of the clean run: the descriptors are followed from the open that gave
// them to their close (the inputs', the temporary output's, the console's), and the steps
// are told apart by the last input's open and stat, the first and last read of an input,
// and the move. The packer reads both inputs' first bytes before it opens the output, to
// tell which path is the LOC file, and asks the inputs' sizes after: its reads and stats of
// an input up to the last read belong to reading the input, the other calls between them to
// opening the output.
std::vector<placed_call> place(const std::vector<traced_call>& calls, const program& prog) {
  std::vector<placed_call> placed;
  std::map<int, role> fds = {{1, role::console}, {2, role::console}};
  int console_lines = 0;
  for (const traced_call& c : calls) {
    const call_group* g = group_of(c.name);
    if (!g) continue;  // a line strace wrote of its own
    placed_call p{c};
    const int fd = descriptor(c.first_arg);
    if (fds.count(fd)) p.acts_on = fds[fd];
    if (g->kind == call_kind::write && p.acts_on == role::console) p.console_line = console_lines++;
    if (g->kind == call_kind::open && c.result >= 0) {
      bool input = false;
      for (const std::string& name : prog.inputs)
        input = input || c.line.find("\"" + name + "\"") != std::string::npos;
      const bool temp = c.line.find("O_TMPFILE") != std::string::npos ||
                        c.line.find("\".vesk_loc_ext-") != std::string::npos;
      fds[static_cast<int>(c.result)] = input ? role::input : temp ? role::output : role::other;
      if (input) p.acts_on = role::input;
    }
    if (g->kind == call_kind::close && c.result == 0) fds.erase(fd);
    placed.push_back(p);
  }
  size_t opened = placed.size(), first_read = placed.size(), last_read = placed.size(), moved = placed.size();
  std::set<std::string> stated;  // the input descriptors stated so far
  for (size_t i = 0; i < placed.size(); ++i) {
    const call_group* g = group_of(placed[i].call.name);
    if (placed[i].acts_on == role::input && g->kind == call_kind::stat &&
        stated.insert(placed[i].call.first_arg).second && stated.size() == prog.inputs.size())
      opened = i;
    if (placed[i].acts_on == role::input && g->kind == call_kind::read) {
      if (first_read == placed.size()) first_read = i;
      last_read = i;
    }
    if (g->kind == call_kind::rename && placed[i].call.result == 0) moved = i;
  }
  // The packer's: its first reads (the first bytes of each input, one after the other),
  // then the output opened, then the inputs' sizes asked and the files read whole. The
  // others': the output opened, then each input's size asked and the file read whole.
  const bool two_inputs = prog.reads_heads_first;
  const auto input_read = [&](size_t i) {
    return placed[i].acts_on == role::input && group_of(placed[i].call.name)->kind == call_kind::read;
  };
  size_t heads_read = first_read;
  if (two_inputs)
    while (heads_read + 1 < placed.size() && input_read(heads_read + 1)) ++heads_read;
  size_t whole_read = first_read;
  if (two_inputs) {
    for (size_t i = heads_read + 1; i < placed.size(); ++i)
      if (input_read(i)) {
        whole_read = i;
        break;
      }
  }
  const size_t earliest = two_inputs ? heads_read + 1 : opened + 1;
  while (whole_read > earliest && whole_read < placed.size() &&
         placed[whole_read - 1].acts_on == role::input &&
         group_of(placed[whole_read - 1].call.name)->kind == call_kind::stat)
    --whole_read;
  for (size_t i = 0; i < placed.size(); ++i)
    placed[i].in_step = i <= opened                                        ? step::open_input
                        : two_inputs && i >= first_read && i <= heads_read ? step::read_input
                        : i < whole_read                                   ? step::open_output
                        : i <= last_read                                   ? step::read_input
                        : i <= moved                                       ? step::write_output
                                                                           : step::done;
  return placed;
}

// One entry of a folder: its kind, mode, owner, bytes and extended attributes.
struct entry {
  std::string kind;
  unsigned mode = 0, uid = 0, gid = 0;
  std::string bytes;
  std::map<std::string, std::string> xattrs;
  bool operator==(const entry& o) const {
    return kind == o.kind && mode == o.mode && uid == o.uid && gid == o.gid && bytes == o.bytes &&
           xattrs == o.xattrs;
  }
  bool operator!=(const entry& o) const { return !(*this == o); }
};

std::ostream& operator<<(std::ostream& os, const entry& e) {
  char mode[8];
  std::snprintf(mode, sizeof mode, "%04o", e.mode);
  os << e.kind << " " << mode << " " << e.uid << ":" << e.gid << ", " << e.bytes.size() << " bytes";
  if (e.bytes.size() <= 40) os << " \"" << e.bytes << "\"";
  for (const auto& x : e.xattrs) os << ", " << x.first << "=" << x.second;
  return os;
}

using snapshot = std::map<std::string, entry>;

snapshot snapshot_of(const std::string& folder) {
  snapshot s;
  for (const fs::directory_entry& d : fs::directory_iterator(folder)) {
    const std::string path = d.path().string();
    struct stat st {};
    entry e;
    if (lstat(path.c_str(), &st) != 0) {
      e.kind = "vanished";
    } else {
      e.kind = S_ISREG(st.st_mode)   ? "file"
               : S_ISDIR(st.st_mode) ? "folder"
               : S_ISLNK(st.st_mode) ? "link"
                                     : "other";
      e.mode = st.st_mode & 07777;
      e.uid = st.st_uid;
      e.gid = st.st_gid;
      if (S_ISREG(st.st_mode)) {
        std::ifstream f(path, std::ios::binary);
        e.bytes.assign(std::istreambuf_iterator<char>(f), {});
      }
      e.xattrs = xattrs_of(path);
    }
    s[d.path().filename().string()] = e;
  }
  return s;
}

// The entries that differ, one per line; for a file's bytes, where they first differ.
std::string differences(const snapshot& got, const snapshot& want) {
  std::ostringstream os;
  std::set<std::string> names;
  for (const auto& e : got) names.insert(e.first);
  for (const auto& e : want) names.insert(e.first);
  for (const std::string& n : names) {
    const auto g = got.find(n), w = want.find(n);
    if (g == got.end()) {
      os << "\n  " << n << ": missing, instead of " << w->second;
    } else if (w == want.end()) {
      os << "\n  " << n << ": left behind: " << g->second;
    } else if (g->second != w->second) {
      os << "\n  " << n << ": " << g->second << ", instead of " << w->second;
      const std::string &a = g->second.bytes, &b = w->second.bytes;
      if (a != b) {
        size_t at = 0;
        while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
        os << "; bytes differ from " << at << ": \"" << a.substr(at, 30) << "\" instead of \""
           << b.substr(at, 30) << "\"";
      }
    }
  }
  return os.str();
}

std::string strace_program() {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path ? path : "/usr/bin:/bin");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    const std::string candidate = (dir.empty() ? "." : dir) + "/strace";
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

struct scenario {
  const char* name;
  const program* prog;
  bool large_input;
  bool replaced_output;
  bool unprivileged;
};

void PrintTo(const scenario& s, std::ostream* os) { *os << s.name; }

class fault_injection : public ::testing::TestWithParam<scenario> {
 protected:
  void SetUp() override {
    strace_ = strace_program();
    if (strace_.empty()) GTEST_SKIP() << "strace is not installed (scripts/test.sh installs it)";
    if (GetParam().unprivileged && geteuid() != 0)
      GTEST_SKIP() << "needs root to run the tool as another user";
    std::string base = (fs::temp_directory_path() / "vesk_faults-XXXXXX").string();
    ASSERT_NE(mkdtemp(&base[0]), nullptr) << std::strerror(errno);
    base_ = base;
    // The tool, the traces and the run's folder, all where the run's user can reach them.
    uid_ = GetParam().unprivileged ? nobody : static_cast<int>(geteuid());
    fs::permissions(base_, static_cast<fs::perms>(0755));
    fs::copy_file(prog().path, tool());
    fs::permissions(tool(), static_cast<fs::perms>(0755));
    for (const char* folder : {"/run", "/traces"}) {
      fs::create_directory(base_ + folder);
      fs::permissions(base_ + folder, static_cast<fs::perms>(0755));
      ASSERT_EQ(lchown((base_ + folder).c_str(), uid_, uid_), 0) << std::strerror(errno);
    }
    inputs_ = {GetParam().large_input ? loc_test::many_strings_loc(6000) : loc_test::every_kind_of_entry()};
    if (&prog() == &packer) inputs_.push_back(packer_xml());
    if (&prog() == &po_packer) inputs_.push_back(packer_po);
    if (&prog() == &po_pair) inputs_.push_back(loc_test::every_kind_of_entry());
    if (&prog() == &pack_over_po) inputs_.insert(inputs_.end(), {packer_xml(), packer_po});
    const std::string probe = base_ + "/traces/probe";
    std::ofstream(probe).close();
    if (GetParam().replaced_output && setxattr(probe.c_str(), "user.x", "", 0, 0) != 0)
      GTEST_SKIP() << "no user attributes here: " << std::strerror(errno);

    // ptrace may be refused (a container without it, a stricter Yama setting).
    run_options opts;
    opts.uid = GetParam().unprivileged ? nobody : -1;
    const run_result r = cli_test::run_tool(strace_, {"-f", "-qq", "-o", "/dev/null", tool()}, opts);
    if (r.exit_status != 1 || r.out != prog().banner + prog().usage + "\r\n")
      GTEST_SKIP() << "strace cannot trace the tool here (exit status " << r.exit_status << "): " << r.err;
  }
  void TearDown() override {
    std::error_code ec;
    if (!base_.empty()) fs::remove_all(base_, ec);
  }

  const program& prog() const { return *GetParam().prog; }
  std::string tool() const { return base_ + "/" + prog().file; }
  std::string folder() const { return base_ + "/run"; }
  std::string trace() const { return base_ + "/traces/trace"; }

  // The run's folder as every run finds it: the input, and the earlier output if any, with
  // a mode of its own, an extended attribute and (as root) another owner.
  void reset_folder() const {
    for (const fs::directory_entry& d : fs::directory_iterator(folder())) fs::remove_all(d.path());
    for (size_t i = 0; i < inputs_.size(); ++i) write(prog().inputs[i], inputs_[i], 0644, uid_);
    if (GetParam().replaced_output) {
      const int owner = GetParam().unprivileged ? nobody : geteuid() == 0 ? other_owner : uid_;
      write(prog().output, "earlier output\r\n", 0640, owner);
      ASSERT_EQ(setxattr((folder() + "/" + prog().output).c_str(), "user.x", "kept", 4, 0), 0)
          << std::strerror(errno);
    }
  }
  void write(const std::string& name, const std::string& bytes, unsigned mode, int owner) const {
    const std::string path = folder() + "/" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    fs::permissions(path, static_cast<fs::perms>(mode));
    ASSERT_EQ(lchown(path.c_str(), owner, owner), 0) << std::strerror(errno);
  }

  // Runs the tool under strace with `strace_args` before it, its log written to trace().
  run_result run(std::vector<std::string> strace_args) const {
    fs::remove(trace());  // so that a log is never one of an earlier run
    std::vector<std::string> args = {"-f", "-qq", "-e", "signal=none", "-o", trace()};
    args.insert(args.end(), strace_args.begin(), strace_args.end());
    args.push_back(tool());
    args.insert(args.end(), prog().inputs.begin(), prog().inputs.end());
    run_options opts;
    opts.cwd = folder();
    opts.umask = 022;
    opts.uid = GetParam().unprivileged ? nobody : -1;
    opts.timeout_seconds = 30;
    return cli_test::run_tool(strace_, args, opts);
  }

  std::string strace_;
  std::string base_;
  int uid_ = -1;
  std::vector<std::string> inputs_;
};

// How an injected run ended: as it may (`fault` false), with what it did; or a fault.
struct verdict {
  bool fault;
  std::string what;
};

// The console lines of `console` but those numbered in `lost`, from 0.
std::string without_lines(const std::string& console, const std::set<int>& lost) {
  std::string kept;
  int k = 0;
  for (size_t at = 0, end; (end = console.find("\r\n", at)) != std::string::npos; at = end + 2, ++k)
    if (!lost.count(k)) kept += console.substr(at, end + 2 - at);
  return kept;
}

// A console as a failure message shows it: on one line, the banner left out.
std::string shown(const std::string& console, const std::string& banner) {
  std::string text = console.compare(0, banner.size(), banner) == 0 ? console.substr(banner.size()) : console;
  std::string out = console.compare(0, banner.size(), banner) == 0 ? "the banner and \"" : "\"";
  for (char c : text) out += c == '\r' ? "\\r" : c == '\n' ? "\\n" : std::string(1, c);
  return out + "\"";
}

// Judges a run in which the calls `failing` of the clean run failed with `error` (those
// that the run still made, as far as it went).
verdict judge(const program& prog, const std::vector<placed_call>& failing, const std::string& error,
              const run_result& r, const snapshot& before, const snapshot& after, const snapshot& clean_after,
              const std::string& clean_console, int run_uid) {
  const std::string& banner = prog.banner;
  if (r.timed_out) return {true, "did not end within 30 s"};
  if (r.signal != 0) return {true, "was killed by signal " + std::to_string(r.signal)};
  if (!r.err.empty()) return {true, "wrote to standard error: " + r.err};
  const call_group* g = group_of(failing.front().call.name);
  const bool retried = error == "EINTR";

  if (r.exit_status == 0) {
    // A failed read of the input, write or sync of the output, or a link or move that a
    // clean run makes, can never be harmless; an interruption may be retried. (Of the calls
    // that fail, only the first is surely made: the run may take another way after it.)
    const placed_call& p = failing.front();
    const bool needed =
        (p.acts_on == role::input && g->kind == call_kind::read) ||
        (p.acts_on == role::output && (g->kind == call_kind::write || g->kind == call_kind::sync)) ||
        ((g->kind == call_kind::link || g->kind == call_kind::rename) && p.call.result == 0);
    std::set<int> lost;  // console lines that cannot be written; the run goes on without them
    for (const placed_call& c : failing)
      if (c.console_line >= 0 && !retried) lost.insert(c.console_line);
    if (needed && !retried) {
      const std::string changed = differences(after, clean_after);
      return {true, "succeeded" + (changed.empty() ? std::string(" as a clean run")
                                                   : ", the folder otherwise:" + changed)};
    }
    std::string ending = lost.empty() ? "succeeded as a clean run" : "succeeded without those console lines";
    const std::string console = without_lines(clean_console, lost);
    if (r.out != console) return {true, "succeeded, with the console " + shown(r.out, banner)};
    // An attribute or owner that the system refuses to read or set is kept as far as it may.
    snapshot kept = after;
    const bool refused = error == "EPERM" || error == "EACCES" || error == "EOPNOTSUPP";
    const auto out = kept.find(prog.output);
    const auto want = clean_after.find(prog.output);
    if (refused && out != kept.end() && want != clean_after.end() && out->second != want->second) {
      bool fewer = true;
      for (const auto& x : out->second.xattrs) fewer = fewer && want->second.xattrs.count(x.first);
      if (g->kind == call_kind::xattr && fewer) {
        out->second.xattrs = want->second.xattrs;
        ending = "succeeded without an attribute the system refused";
      }
      if (g->kind == call_kind::mode_or_owner &&
          failing.front().call.name.find("chown") != std::string::npos &&
          out->second.uid == static_cast<unsigned>(run_uid) &&
          out->second.gid == static_cast<unsigned>(run_uid)) {
        out->second.uid = want->second.uid;
        out->second.gid = want->second.gid;
        ending = "succeeded without the owner the system refused";
      }
    }
    if (kept != clean_after)
      return {true, "succeeded, leaving the folder otherwise:" + differences(after, clean_after)};
    return {false, ending};
  }
  if (r.exit_status == 1) {
    // The line of the step that a failing call belongs to; none once the output is in place.
    std::set<std::string> lines;
    for (const placed_call& p : failing)
      if (*line_of(p.in_step)) lines.insert(line_of(p.in_step));
    const std::string line = r.out.size() > banner.size() + 2 && r.out.compare(0, banner.size(), banner) == 0
                                 ? r.out.substr(banner.size(), r.out.size() - banner.size() - 2)
                                 : "";
    if (lines.empty()) return {true, "failed once the output was in place, with " + shown(r.out, banner)};
    if (!lines.count(line) || r.out != banner + line + "\r\n")
      return {true,
              "failed with " + shown(r.out, banner) + " instead of the line \"" + *lines.begin() + "\""};
    if (after != before) return {true, "failed, leaving the folder otherwise:" + differences(after, before)};
    return {false, line};
  }
  return {true, "ended with status " + std::to_string(r.exit_status) + " and " + shown(r.out, banner)};
}

TEST_P(fault_injection, every_io_call_fails_once) {
  const scenario& sc = GetParam();
  reset_folder();
  if (HasFatalFailure()) return;
  const snapshot before = snapshot_of(folder());
  const run_result clean = run({"-e", "trace=" + traced_set()});
  ASSERT_EQ(clean.exit_status, 0) << clean.out << clean.err;
  ASSERT_EQ(clean.out, prog().banner + prog().success);
  const snapshot clean_after = snapshot_of(folder());
  if (&prog() == &extractor && !sc.large_input) {
    ASSERT_EQ(clean_after.at(prog().output).bytes, loc_test::every_kind_of_entry_xml);
  }
  const std::vector<placed_call> calls = place(read_trace(trace()), prog());
  ASSERT_FALSE(calls.empty()) << "strace logged no call";

  // Each call fails alone; then, for a name the run calls more than once, every call of it
  // fails, as on a system that always refuses it (not with EINTR, which would be retried
  // for ever).
  struct trial {
    std::string name, when;
    std::vector<placed_call> failing;
  };
  std::vector<trial> trials;
  std::map<std::string, std::vector<placed_call>> by_name;
  for (const placed_call& p : calls) {
    by_name[p.call.name].push_back(p);
    trials.push_back({p.call.name, std::to_string(by_name[p.call.name].size()), {p}});
  }
  for (const auto& n : by_name)
    if (n.second.size() > 1) trials.push_back({n.first, "1+", n.second});

  std::map<std::string, int> endings;
  int runs = 0, faults = 0;
  for (const trial& t : trials) {
    const bool every = t.when == "1+";
    for (const std::string& error : group_of(t.name)->errors) {
      if (every && error == "EINTR") continue;
      reset_folder();
      if (HasFatalFailure()) return;
      const run_result r =
          run({"-e", "trace=" + t.name, "-e", "inject=" + t.name + ":error=" + error + ":when=" + t.when});
      const snapshot after = snapshot_of(folder());
      ++runs;
      // The call that failed first is the one of the clean run; alone, it is the only one.
      const std::vector<traced_call> log = read_trace(trace());
      const size_t first = every ? 0 : std::stoul(t.when) - 1;
      size_t injected = 0;
      for (const traced_call& c : log) injected += c.line.find("(INJECTED)") != std::string::npos;
      const bool as_asked = log.size() > first && log[first].line.find("(INJECTED)") != std::string::npos &&
                            log[first].first_arg == t.failing.front().call.first_arg &&
                            injected == (every ? log.size() : 1);
      const verdict v = as_asked
                            ? judge(prog(), t.failing, error, r, before, after, clean_after, clean.out, uid_)
                            : verdict{true, "was not the one that strace failed: " + r.err};
      if (v.fault) {
        ++faults;
        ADD_FAILURE() << (every ? "every " + t.name
                                : t.name + " #" + t.when + " (" + t.failing.front().call.line.substr(0, 100) +
                                      ")")
                      << " failing with " << error << ": the run " << v.what;
      } else {
        ++endings[v.what];
      }
    }
  }
  std::cout << sc.name << ": " << calls.size() << " calls failed alone and " << trials.size() - calls.size()
            << " names failed in every call, in " << runs << " runs:\n";
  for (const auto& e : endings) std::cout << "  " << e.second << "  " << e.first << "\n";
  std::cout << "  " << faults << "  faults\n";
}

// A run that must be refused, with every call failing in turn: it ends with status 1 and
// the folder as it was, with the refusal's line or that of the step that failed (any
// console, where a console line cannot be written), never with the output replaced.
class refused_run : public fault_injection {};

TEST_P(refused_run, keeps_the_folder_whatever_call_fails) {
  reset_folder();
  if (HasFatalFailure()) return;
  const snapshot before = snapshot_of(folder());
  const run_result clean = run({"-e", "trace=" + traced_set()});
  ASSERT_EQ(clean.exit_status, 1) << clean.out << clean.err;
  ASSERT_EQ(clean.out, prog().banner + prog().success);
  ASSERT_TRUE(differences(snapshot_of(folder()), before).empty());
  const std::vector<traced_call> calls = read_trace(trace());
  ASSERT_FALSE(calls.empty()) << "strace logged no call";
  const std::set<std::string> lines = {prog().success, "Impossible to open input file!\r\n",
                                       "Impossible to read input file!\r\n",
                                       "Impossible to open output file!\r\n"};

  std::map<std::string, int> counts, endings;
  int runs = 0;
  for (size_t i = 0; i <= calls.size(); ++i) {
    // Each call alone; then every call of each name at once (i == calls.size()).
    std::vector<std::pair<std::string, std::string>> trials;
    if (i < calls.size()) {
      if (!group_of(calls[i].name)) continue;
      trials.push_back({calls[i].name, std::to_string(++counts[calls[i].name])});
    } else {
      for (const auto& n : counts)
        if (n.second > 1) trials.push_back({n.first, "1+"});
    }
    for (const auto& [name, when] : trials) {
      for (const std::string& error : group_of(name)->errors) {
        if (when == "1+" && error == "EINTR") continue;
        reset_folder();
        if (HasFatalFailure()) return;
        const run_result r =
            run({"-e", "trace=" + name, "-e", "inject=" + name + ":error=" + error + ":when=" + when});
        ++runs;
        const std::string what = name + " #" + when + " failing with " + error;
        const std::string changed = differences(snapshot_of(folder()), before);
        const bool console_call =
            group_of(name)->kind == call_kind::write;  // the run writes only the console
        const std::string line = r.out.compare(0, prog().banner.size(), prog().banner) == 0
                                     ? r.out.substr(prog().banner.size())
                                     : r.out;
        EXPECT_EQ(r.exit_status, 1) << what << ": " << shown(r.out, prog().banner);
        EXPECT_TRUE(changed.empty()) << what << " left the folder otherwise:" << changed;
        EXPECT_TRUE(lines.count(line) || console_call) << what << ": " << shown(r.out, prog().banner);
        ++endings[shown(r.out, prog().banner)];
      }
    }
  }
  std::cout << GetParam().name << ": " << runs << " runs:\n";
  for (const auto& e : endings) std::cout << "  " << e.second << "  " << e.first << "\n";
}

const scenario refusals[] = {
    {"pack_over_a_po_file", &pack_over_po, false, false, false},
    {"pack_over_a_po_file_as_nobody", &pack_over_po, false, false, true},
};

INSTANTIATE_TEST_SUITE_P(runs, refused_run, ::testing::ValuesIn(refusals),
                         [](const ::testing::TestParamInfo<scenario>& p) {
                           return std::string(p.param.name);
                         });

const scenario scenarios[] = {
    {"small_new_output", &extractor, false, false, false},
    {"small_replaced_output", &extractor, false, true, false},
    {"large_new_output", &extractor, true, false, false},
    {"large_replaced_output", &extractor, true, true, false},
    {"small_new_output_as_nobody", &extractor, false, false, true},
    {"small_replaced_output_as_nobody", &extractor, false, true, true},
    {"large_new_output_as_nobody", &extractor, true, false, true},
    {"large_replaced_output_as_nobody", &extractor, true, true, true},
    {"pack_new_output", &packer, false, false, false},
    {"pack_replaced_output", &packer, false, true, false},
    {"pack_new_output_as_nobody", &packer, false, false, true},
    {"pack_replaced_output_as_nobody", &packer, false, true, true},
    {"pack_po_new_output", &po_packer, false, false, false},
    {"pack_po_replaced_output_as_nobody", &po_packer, false, true, true},
    {"po_template_new_output", &po_template, false, false, false},
    {"po_template_replaced_output", &po_template, false, true, false},
    {"po_pair_new_output_as_nobody", &po_pair, false, false, true},
    {"po_pair_new_output", &po_pair, false, false, false},
};

INSTANTIATE_TEST_SUITE_P(runs, fault_injection, ::testing::ValuesIn(scenarios),
                         [](const ::testing::TestParamInfo<scenario>& p) {
                           return std::string(p.param.name);
                         });

}  // namespace
