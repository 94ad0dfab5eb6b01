// The platform layer on Linux, with the files without a name (O_TMPFILE) that it writes.
// Standard output and the output file get CR LF line ends from the tool itself, so the
// bytes are those a Windows text stream would store.
//
// The output is written into a file without a name (O_TMPFILE) in the output's folder,
// which vanishes with the process however that ends. Only at commit does it get a name,
// right before that name is moved over the output; an output that must replace nothing is
// named at the output's name itself, which the system refuses where a file is. Where the
// folder's file system cannot make such a file, or could not give it a name later, a named
// temporary file ".vesk_loc_ext-XXXXXX" is made from the start instead, readable by its
// owner alone until the commit, which the signal handler removes on an interruption; an
// output that must replace nothing is then moved by a rename that replaces nothing. Every
// call names files relative to a handle on the folder, so that a folder renamed or moved
// during the run changes nothing. The file that the output replaces is only looked at,
// never opened for writing, so that a run that fails leaves it as it was for file watchers
// too.
#include "platform/platform_linux.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <linux/fs.h>
#include <linux/posix_acl.h>
#include <malloc.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "platform/temp_name.h"

namespace platform {
namespace {

// The temporary file's folder and name while the file has a name, for the signal handler
// to remove; a run has at most one. Only changed while the signals that the handler serves
// are blocked.
volatile sig_atomic_t live_folder = -1;
char live_name[sizeof temp_prefix + temp_letters];

temp_file_way chosen_way = temp_file_way::best;

const int cleanup_signals[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void remove_temp_and_die(int sig) {
  if (live_folder >= 0) unlinkat(live_folder, live_name, 0);
  signal(sig, SIG_DFL);
  raise(sig);  // delivered when the handler returns
}

// Blocks the cleanup signals for its lifetime, so that a temporary file never exists
// without the handler knowing it.
class signal_block {
 public:
  signal_block() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : cleanup_signals) sigaddset(&set, sig);
    sigprocmask(SIG_BLOCK, &set, &old_);
  }
  ~signal_block() { sigprocmask(SIG_SETMASK, &old_, nullptr); }
  signal_block(const signal_block&) = delete;
  signal_block& operator=(const signal_block&) = delete;

 private:
  sigset_t old_;
};

// Whether one of the cleanup signals has come while they are blocked and waits for delivery.
bool interruption_pending() {
  sigset_t pending;
  if (sigpending(&pending) != 0) return false;
  for (int sig : cleanup_signals)
    if (sigismember(&pending, sig) == 1) return true;
  return false;
}

// Once the output is in place the run is done, and an interruption no longer ends it: each
// cleanup signal that the handler serves is ignored from then on, which also drops one that
// waits for delivery. A signal with another disposition (as in a process that never called
// prepare_process) is left as it is.
void ignore_interruptions() {
  for (int sig : cleanup_signals) {
    struct sigaction old {};
    if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == remove_temp_and_die) signal(sig, SIG_IGN);
  }
}

// Requires: the cleanup signals blocked, and `name` shorter than live_name.
void set_live(int folder, const std::string& name) {
  name.copy(live_name, sizeof live_name - 1);
  live_name[name.size()] = '\0';
  live_folder = folder;
}
void clear_live() { live_folder = -1; }

// A new candidate for the temporary file's name. The sequence is started once per process,
// from the time and the process id.
void next_temp_name(std::string& name) {
  static temp_name_letters letters = [] {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const uint64_t seed =
        (static_cast<uint64_t>(now.tv_sec) * 1000000000u + static_cast<uint64_t>(now.tv_nsec)) ^
        (static_cast<uint64_t>(getpid()) << 40);
    return temp_name_letters(seed, "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");
  }();
  char drawn[temp_letters];
  letters.next(drawn);
  name = temp_prefix;
  name.append(drawn, temp_letters);
}

// Closes a descriptor when it goes out of scope.
class fd_closer {
 public:
  explicit fd_closer(int fd) : fd_(fd) {}
  ~fd_closer() {
    if (fd_ >= 0) close(fd_);
  }
  fd_closer(const fd_closer&) = delete;
  fd_closer& operator=(const fd_closer&) = delete;

 private:
  int fd_;
};

// The name under which /proc shows an open file of this process: a path that leads to the
// file itself, also to one without a name or held path-only.
struct proc_name {
  explicit proc_name(int fd) { std::snprintf(text, sizeof text, "/proc/self/fd/%d", fd); }
  char text[32];
};

// Errors by which the system says that it keeps no such attribute (or owner) or that this
// process may not read or set it (ENOTSUP is EOPNOTSUPP on Linux). What a replaced file keeps
// is kept as far as the system allows; any other error, such as an I/O error, fails the run.
bool refused(int err) { return err == EOPNOTSUPP || err == EPERM || err == EACCES; }

// Whether the file open as `fd`, also path-only, carries the attribute `attr` that chattr
// sets (STATX_ATTR_APPEND, STATX_ATTR_IMMUTABLE): 1 if it does, 0 if not, -1 if that cannot
// be told. A file system that does not tell through statx is asked for the file's flag
// `flag` through the handle; where the handle cannot ask (a path-only one, EBADF), a file
// system that answered statx keeps no such attribute, but a failed statx leaves it unknown.
int carries(int fd, uint64_t attr, int flag) {
  struct statx stx {};
  const bool stated = statx(fd, "", AT_EMPTY_PATH, STATX_BASIC_STATS, &stx) == 0;
  if (stated && (stx.stx_attributes_mask & attr)) return (stx.stx_attributes & attr) != 0;
  int flags = 0;
  if (ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) return (flags & flag) != 0;
  // ENOTTY and the like: a file system without such flags.
  return stated || errno == ENOTTY || errno == EOPNOTSUPP || errno == EINVAL ? 0 : -1;
}

// Where a path leads: the folder that holds its last name, held path-only, and that name,
// which is no symbolic link (it may not exist yet). Closes the folder when it goes.
struct followed_path {
  followed_path() = default;
  followed_path(const followed_path&) = delete;
  followed_path& operator=(const followed_path&) = delete;
  ~followed_path() {
    if (folder >= 0) close(folder);
  }
  int folder = -1;
  std::string name;
  bool through_link = false;  // the last name was reached through a link at the path's end
};

// Whether a link whose folder is `dir_st` and whose own owner is `link_uid` is one that
// Linux's protection of shared folders follows: one in a sticky folder open to all (such as
// /tmp) only if it belongs to this user or to the folder's owner, so that a link planted
// there by another user never leads the tool onto a file of its choosing.
bool link_may_be_followed(const struct stat& dir_st, uid_t link_uid) {
  return (dir_st.st_mode & (S_ISVTX | S_IWOTH)) != (S_ISVTX | S_IWOTH) || link_uid == geteuid() ||
         link_uid == dir_st.st_uid;
}

// Walks `path` one name at a time, each folder held by a handle and opened from the one
// before it without following links, so that the tool, not the system, follows every
// symbolic link on the way: the folders' links as well as the last name's, also a last one
// whose target does not exist yet, as many in all as the system follows (40). The rule of
// shared folders applies to each of them, whether or not the system enforces it itself
// (fs.protected_symlinks). A path of any length is walked, and a link is followed by the
// path it holds: also one of /proc that stands for an open file (as /dev/stdin leads to),
// whose file is then found again by the path that the link shows. False for a loop of links,
// a link that the rule refuses, a folder on the way that is missing or not a folder, and a
// path that ends in "/" (which names a folder, never an input or an output).
bool follow_links(const std::string& path, followed_path& out) {
  if (path.empty()) return false;
  int dir = ::open(path[0] == '/' ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return false;
  // The path still to walk from `at` on; a link's path takes the link's place in it.
  std::string rest = path;
  size_t at = 0;
  int links = 0;
  const auto fail = [&dir] {
    close(dir);
    return false;
  };
  for (;;) {
    while (at < rest.size() && rest[at] == '/') ++at;
    if (at == rest.size()) return fail();
    size_t end = rest.find('/', at);
    if (end == std::string::npos) end = rest.size();
    const std::string name = rest.substr(at, end - at);
    const bool last = end == rest.size();
    struct stat st {};
    if (fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (!last || errno != ENOENT) return fail();
      st.st_mode = 0;  // a new file of that name
    }
    if (S_ISLNK(st.st_mode)) {
      if (++links > 40) return fail();
      struct stat dir_st {};
      if (fstat(dir, &dir_st) != 0 || !link_may_be_followed(dir_st, st.st_uid)) return fail();
      char buf[PATH_MAX];
      const ssize_t n = readlinkat(dir, name.c_str(), buf, sizeof buf);
      if (n <= 0 || static_cast<size_t>(n) >= sizeof buf) return fail();
      out.through_link = out.through_link || last;
      rest = std::string(buf, static_cast<size_t>(n)) + rest.substr(end);
      at = 0;
      if (buf[0] == '/') {
        close(dir);
        dir = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (dir < 0) return false;
      }
      continue;
    }
    if (last) {
      out.folder = dir;
      out.name = name;
      return true;
    }
    // O_NOFOLLOW: a folder that has become a link since it was looked at is refused.
    const int next = openat(dir, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0) return fail();
    close(dir);
    dir = next;
    at = end;
  }
}

// Whether `id` has a name in the user namespace of this process, by its map (such as
// /proc/self/uid_map: lines of a first id inside, a first id outside and a count); true
// where the map cannot be read.
bool id_mapped(const char* map, unsigned id) {
  FILE* f = std::fopen(map, "re");
  if (!f) return true;
  bool mapped = false;
  unsigned long inside = 0, outside = 0, count = 0;
  while (!mapped && std::fscanf(f, "%lu %lu %lu", &inside, &outside, &count) == 3)
    mapped = id >= inside && id - inside < count;
  std::fclose(f);
  return mapped;
}

// Whether the process may replace the file of another owner `uid` and group `gid` in a
// sticky folder: with CAP_FOWNER, which holds in a user namespace (a rootless container)
// only for a file whose owner and group have a name there.
bool may_replace_in_sticky_folder(uid_t uid, gid_t gid) {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
  const bool fowner = syscall(SYS_capget, &header, data) != 0 ? geteuid() == 0
                                                              : (data[0].effective & (1u << CAP_FOWNER)) != 0;
  return fowner && id_mapped("/proc/self/uid_map", uid) && id_mapped("/proc/self/gid_map", gid);
}

// A file whose extended attributes are read: by `path` where that is given, else through
// the handle `fd`.
struct attr_file {
  int fd;
  const char* path;
  ssize_t list(char* names, size_t size) const {
    return path ? listxattr(path, names, size) : flistxattr(fd, names, size);
  }
  ssize_t get(const char* name, char* value, size_t size) const {
    return path ? getxattr(path, name, value, size) : fgetxattr(fd, name, value, size);
  }
};

// The access ACL, which says who else may open the file. Unlike the other attributes, it is
// never dropped: a file in place without the ACL of the one it replaces could let in a user
// whom that one kept out.
constexpr char access_acl[] = "system.posix_acl_access";

// Whether an error of reading the attribute `name` leaves nothing to keep: the
// file system keeps no such attribute, or (for any attribute but the access ACL) this process
// may not read it.
bool nothing_to_keep(const char* name, int err) {
  return err == EOPNOTSUPP || (refused(err) && std::strcmp(name, access_acl) != 0);
}

// Reads the attribute `name` into `value`: 1 if read, 0 if there is none to keep (the file
// has none of that name, or nothing_to_keep), -1 on any other error, with errno set.
int read_attr(const attr_file& file, const char* name, std::string& value) {
  for (int attempt = 0; attempt < 4;
       ++attempt) {  // the value may grow between asking its size and reading it
    const ssize_t size = file.get(name, nullptr, 0);
    if (size < 0) return errno == ENODATA || nothing_to_keep(name, errno) ? 0 : -1;
    value.resize(static_cast<size_t>(size));
    const ssize_t got = file.get(name, &value[0], value.size());
    if (got >= 0) {
      value.resize(static_cast<size_t>(got));
      return 1;
    }
    if (errno != ERANGE) return errno == ENODATA || nothing_to_keep(name, errno) ? 0 : -1;
  }
  errno = ERANGE;
  return std::strcmp(name, access_acl) == 0 ? -1 : 0;
}

using attr_list = std::vector<std::pair<std::string, std::string>>;

// The extended attributes of `file` that this process can read and that the file in place
// keeps, by name and value; none where the file system keeps none. A file capability is
// left out: the system clears it whenever a file's contents change, so the new contents
// never inherit the privileges given to the old ones. False on an error.
// Where the list of names cannot be had, only the access ACL is asked for by its name.
bool read_attrs(const attr_file& file, attr_list& attrs) {
  const auto acl_alone = [&] {
    std::string value;
    const int read = read_attr(file, access_acl, value);
    if (read > 0) attrs.emplace_back(access_acl, value);
    return read >= 0;
  };
  std::string names;
  for (int attempt = 0;; ++attempt) {  // the list may grow between asking its size and reading it
    const ssize_t size = file.list(nullptr, 0);
    if (size == 0) return true;
    if (size < 0) return refused(errno) && acl_alone();
    names.resize(static_cast<size_t>(size));
    const ssize_t got = file.list(&names[0], names.size());
    if (got >= 0) {
      names.resize(static_cast<size_t>(got));
      break;
    }
    if (errno != ERANGE) return refused(errno) && acl_alone();
    if (attempt == 3) return acl_alone();
  }
  for (size_t at = 0; at < names.size();) {
    const std::string name(names.c_str() + at);  // each name ends in a zero byte
    at += name.size() + 1;
    if (name == "security.capability") continue;
    std::string value;
    const int read = read_attr(file, name.c_str(), value);
    if (read < 0) return false;
    if (read > 0) attrs.emplace_back(name, value);
  }
  return true;
}

// The permission bits that a plain create (mode 0666) gives a new file in the folder held
// as `folder`: where the folder has a default ACL, those of its owner, mask (or group) and
// other entries, each limited to rw-; elsewhere 0666 less the umask. The ACL is read
// through the folder's /proc entry where the handle is path-only; without /proc it cannot
// be, and the umask is taken. -1 on an error.
int plain_create_mode(int folder, bool path_only) {
  const proc_name proc(folder);
  const attr_file file{folder, path_only ? proc.text : nullptr};
  std::string acl;
  const int read = read_attr(file, "system.posix_acl_default", acl);
  if (read < 0 && !(path_only && errno == ENOENT)) return -1;
  if (read <= 0) {
    const mode_t mask = umask(0);
    umask(mask);
    return static_cast<int>(0666 & ~mask);
  }
  // A version (4 bytes), then entries of a tag (2 bytes), permissions (2) and an id (4),
  // little-endian.
  const auto le16 = [&acl](size_t at) {
    return static_cast<unsigned>(static_cast<unsigned char>(acl[at])) |
           static_cast<unsigned>(static_cast<unsigned char>(acl[at + 1])) << 8;
  };
  unsigned owner = 0, group = 0, mask = 0, other = 0;
  bool has_mask = false;
  for (size_t at = 4; at + 8 <= acl.size(); at += 8) {
    const unsigned tag = le16(at), perm = le16(at + 2) & 6;
    if (tag == ACL_USER_OBJ) owner = perm;
    if (tag == ACL_GROUP_OBJ) group = perm;
    if (tag == ACL_OTHER) other = perm;
    if (tag == ACL_MASK) {
      mask = perm;
      has_mask = true;
    }
  }
  return static_cast<int>(owner << 6 | (has_mask ? mask : group) << 3 | other);
}

bool write_all(int fd, const char* data, size_t n) {
  while (n > 0) {
    const ssize_t put = ::write(fd, data, n);
    if (put < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += put;
    n -= static_cast<size_t>(put);
  }
  return true;
}

}  // namespace

struct input_file::state {
  int fd = -1;
  // The name that the input's path leads to once symbolic links are followed, and its
  // folder's device and inode; an empty name where that is not known.
  std::string name;
  uint64_t folder_dev = 0, folder_ino = 0;
};

struct output_file::state {
  int fd = -1;  // the temporary file
  // The permission bits the file in place gets (those of the file it replaces, or for a new
  // named file those of a plain create); -1: those the temporary file was made with.
  int mode = -1;
  int64_t owner = -1, group = -1;  // those of the file it replaces; -1: none
  // target and temp are names in the output's folder, which stays open as `folder`, so
  // that a folder renamed during the run changes nothing. temp is empty while the
  // temporary file has no name, which it gets at commit, through its /proc/self/fd entry
  // if link_by_proc and through its handle otherwise.
  std::string target;
  std::string temp;
  int folder = -1;
  bool folder_syncable = false;  // false for a path-only handle, taken where the folder cannot be read
  bool link_by_proc = false;
  bool refuse_existing = false;  // if_exists::refuse: a file at the output's name is never replaced
  bool found_existing = false;   // the reason a refusing open() or commit() failed
  // The extended attributes of the file it replaces (its ACL among them): name, value.
  attr_list xattrs;
};

void prepare_process() {
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
  for (int sig : cleanup_signals) {
    struct sigaction old {};
    sigaction(sig, nullptr, &old);
    if (old.sa_handler == SIG_IGN) continue;  // keep a signal that the caller had ignored
    struct sigaction sa {};
    sa.sa_handler = remove_temp_and_die;
    sigemptyset(&sa.sa_mask);
    sigaction(sig, &sa, nullptr);
  }
}

std::string path_from_arg(const arg_char* arg) { return arg; }

void console_line(std::string_view text) {
  char crlf[] = {'\r', '\n'};
  iovec parts[2] = {{const_cast<char*>(text.data()), text.size()}, {crlf, sizeof crlf}};
  size_t left = text.size() + sizeof crlf;
  int first = 0;
  while (left > 0) {
    const ssize_t put = writev(STDOUT_FILENO, parts + first, 2 - first);
    if (put < 0) {
      if (errno == EINTR) continue;
      return;  // a closed or full console: nothing more can be said
    }
    left -= static_cast<size_t>(put);
    for (size_t done = static_cast<size_t>(put); done > 0 && first < 2;) {
      const size_t k = done < parts[first].iov_len ? done : parts[first].iov_len;
      parts[first].iov_base = static_cast<char*>(parts[first].iov_base) + k;
      parts[first].iov_len -= k;
      done -= k;
      if (parts[first].iov_len == 0) ++first;
    }
  }
}

int end_run(int status) { return status; }

bool console_of_its_own() { return false; }

void return_freed_memory() { malloc_trim(0); }

void prefer_huge_pages(void* p, std::size_t n) {
  constexpr uintptr_t huge = uintptr_t{2} << 20;
  const auto begin = (reinterpret_cast<uintptr_t>(p) + huge - 1) & ~(huge - 1);
  const auto end = (reinterpret_cast<uintptr_t>(p) + n) & ~(huge - 1);
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

input_file::input_file() : state_(new state) {}

input_file::~input_file() { close(); }

void input_file::close() {
  if (state_->fd >= 0) ::close(state_->fd);
  state_->fd = -1;
}

bool input_file::open(const std::string& path) {
  // Where the path leads, so that the output never takes that name; the file is opened
  // there, by its name in the folder that the walk holds.
  followed_path where;
  if (!follow_links(path, where)) return false;
  struct stat folder {};
  const bool folder_known = fstat(where.folder, &folder) == 0;
  // O_NONBLOCK keeps the open of a FIFO from waiting for a writer; it changes nothing for
  // the regular file that is then required.
  const int fd =
      openat(where.folder, where.name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return false;
  }
  state_->fd = fd;
  if (folder_known) {
    state_->name = where.name;
    state_->folder_dev = folder.st_dev;
    state_->folder_ino = folder.st_ino;
  }
  return true;
}

long long input_file::size() {
  struct stat st {};
  return fstat(state_->fd, &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

long long input_file::read_at(uint64_t offset, char* buf, size_t n) {
  for (;;) {
    const ssize_t got = pread(state_->fd, buf, n, static_cast<off_t>(offset));
    if (got >= 0) return got;
    if (errno != EINTR) return -1;
  }
}

output_file::output_file() : state_(new state) {}

output_file::~output_file() { discard(); }

void use_temp_file_way(temp_file_way way) { chosen_way = way; }

namespace {

// The steps of the output's preparation, taken before any work: what the folder and an
// existing output allow (where the end of the run would otherwise fail), what the file in
// place keeps of the one it replaces, and how the temporary file will get its name.

// In an append-only folder a name can be made but never moved or removed: the move would
// fail at the end of the run and leave the temporary file there for good. A folder whose
// flag cannot be read is refused as well.
bool folder_refuses_moves(int folder) { return carries(folder, STATX_ATTR_APPEND, FS_APPEND_FL) != 0; }

// An existing output must be a file that could be written: a regular file, writable by
// this process (which a read-only mount or an immutable file is not), and not append-only,
// which may be written but neither replaced nor removed. It is asked without opening it
// for writing, which would look like a change to programs that watch it.
bool replaceable(int folder, const std::string& name, int existing, const struct stat& st) {
  return S_ISREG(st.st_mode) && faccessat(folder, name.c_str(), W_OK, AT_EACCESS) == 0 &&
         carries(existing, STATX_ATTR_APPEND | STATX_ATTR_IMMUTABLE, FS_APPEND_FL | FS_IMMUTABLE_FL) == 0;
}

// The move replaces the name the file was reached by. That must not be the input's name
// (`input_name`: the output was reached through a link, or its name is the one that the
// input's path leads to, the input being a link to it), nor the input's only name, which
// also covers an input whose own name is not known. Another name of the input, a hard
// link, is only moved off the input, which keeps its bytes.
bool takes_input_place(const struct stat& in, const struct stat& st, bool input_name) {
  return in.st_dev == st.st_dev && in.st_ino == st.st_ino && (input_name || st.st_nlink == 1);
}

// In a sticky folder only the file's owner, the folder's owner or a process with
// CAP_FOWNER may replace a file; the move would be refused at the end of the run.
bool sticky_folder_refuses(const struct stat& st, const struct stat& dir_st) {
  return (dir_st.st_mode & S_ISVTX) && st.st_uid != geteuid() && dir_st.st_uid != geteuid() &&
         !may_replace_in_sticky_folder(st.st_uid, st.st_gid);
}

// The permission bits that the file in place keeps of the one it replaces. The set-user-ID
// bit goes, and the set-group-ID bit where the group may execute the file, as the system
// clears them whenever a file's contents change; set-group-ID without group execute marks
// the file for mandatory locking, which stays.
int kept_mode(mode_t mode) {
  mode &= 07777 & ~S_ISUID;
  if (mode & S_IXGRP) mode &= ~S_ISGID;
  return static_cast<int>(mode);
}

// The extended attributes of the existing output, held path-only as `existing`: through its
// /proc entry, which needs no permission on the file, or without /proc through a handle for
// reading, as far as the file may be read (a file that this process may write but not read
// then keeps none).
bool read_existing_attrs(int folder, const std::string& name, int existing, attr_list& attrs) {
  const proc_name proc(existing);
  if (access(proc.text, F_OK) == 0) return read_attrs(attr_file{existing, proc.text}, attrs);
  if (errno != ENOENT) return false;  // /proc is there, but could not be asked
  const int readable =
      openat(folder, name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC);
  if (readable < 0) return refused(errno);
  const fd_closer closer(readable);
  return read_attrs(attr_file{readable, nullptr}, attrs);
}

// Whether a file made without a name (`fd`) can be named later, asked by a link to ".",
// which exists already: the system answers EEXIST only once it has accepted the file as a
// link's source. Through its handle (refused to a process without CAP_DAC_READ_SEARCH
// before Linux 6.10) or through its /proc entry (absent without /proc).
bool can_link_by_handle(int fd, int folder) {
  return linkat(fd, "", folder, ".", AT_EMPTY_PATH) != 0 && errno == EEXIST;
}
bool can_link_by_proc(int fd, int folder) {
  return linkat(AT_FDCWD, proc_name(fd).text, folder, ".", AT_SYMLINK_FOLLOW) != 0 && errno == EEXIST;
}

// Names the file without a name `fd` `name` in `folder`, through its handle or its /proc
// entry: 0, or the system's error. The system refuses a name that is taken (EEXIST).
int link_temp(int fd, bool by_proc, int folder, const char* name) {
  const int linked = by_proc ? linkat(AT_FDCWD, proc_name(fd).text, folder, name, AT_SYMLINK_FOLLOW)
                             : linkat(fd, "", folder, name, AT_EMPTY_PATH);
  return linked == 0 ? 0 : errno;
}

// Moves the named temporary file `temp` to `target` in `folder` only if no file is there,
// in one step that the system refuses (EEXIST) where one is: a rename that replaces
// nothing, or where the file system cannot rename so (NFS, which answers EINVAL), a second
// name for the file at `target`, and then the temporary name removed. 0, or the system's
// error. Should that removal fail, the output is in place all the same, with a second name.
int move_without_replacing(int folder, const char* temp, const char* target) {
  if (renameat2(folder, temp, folder, target, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  if (linkat(folder, temp, folder, target, 0) != 0) return errno;
  unlinkat(folder, temp, 0);
  return 0;
}

}  // namespace

bool output_file::open(const std::string& path, const input_file* input, const input_file* other_input,
                       if_exists existing_file) {
  state_->refuse_existing = existing_file == if_exists::refuse;
  // A symbolic link is written through, as an ordinary open would: the link stays and the
  // file it leads to is replaced, in that file's folder.
  followed_path where;
  if (!follow_links(path, where)) return false;
  const bool through_link = where.through_link;
  state_->target = where.name;
  // The temporary name is given without allocating, in the signal-blocked part of commit.
  state_->temp.reserve(sizeof live_name);

  // A folder that may be entered but not read is held by the walk's path-only handle, which
  // serves for every call but a sync.
  int dir = openat(where.folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  state_->folder_syncable = dir >= 0;
  if (dir < 0 && errno == EACCES) std::swap(dir, where.folder);
  if (dir < 0) return false;
  state_->folder = dir;
  if (folder_refuses_moves(dir)) return false;

  // An existing output is held path-only, which asks for no permission on it and opens
  // nothing that another program would see.
  const int existing = openat(dir, state_->target.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  const bool replacing = existing >= 0;
  if (replacing) {
    const fd_closer closer(existing);
    struct stat st {};
    if (fstat(existing, &st) != 0) return false;
    if (state_->refuse_existing) {
      // A folder, a FIFO or a device there is no file to keep, but an output that cannot be
      // written.
      state_->found_existing = S_ISREG(st.st_mode);
      return false;
    }
    struct stat dir_st {};
    if (fstat(dir, &dir_st) != 0) return false;
    if (!replaceable(dir, state_->target, existing, st)) return false;
    for (const input_file* each : {input, other_input}) {
      if (!each) continue;
      const input_file::state& in = *each->state_;
      struct stat in_st {};
      if (fstat(in.fd, &in_st) != 0) return false;
      const bool input_name = through_link || (in.name == state_->target && in.folder_dev == dir_st.st_dev &&
                                               in.folder_ino == dir_st.st_ino);
      if (takes_input_place(in_st, st, input_name)) return false;
    }
    if (sticky_folder_refuses(st, dir_st)) return false;
    if (!read_existing_attrs(dir, state_->target, existing, state_->xattrs)) return false;
    state_->mode = kept_mode(st.st_mode);
    state_->owner = st.st_uid;
    state_->group = st.st_gid;
  } else if (errno != ENOENT) {
    return false;
  }

  // Mode 0666, as a plain create: the umask, or the folder's default ACL, then gives a new
  // output what any program's new file gets there.
  if (chosen_way != temp_file_way::named) {
    const int fd = openat(dir, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd >= 0) {
      const bool by_handle = chosen_way == temp_file_way::best && can_link_by_handle(fd, dir);
      const bool by_proc = !by_handle && can_link_by_proc(fd, dir);
      if (by_handle || by_proc) {
        state_->fd = fd;
        state_->link_by_proc = by_proc;
        return true;
      }
      close(fd);
    }
  }

  // A named file can be opened by anyone whom its permissions let in, as long as it is
  // written: it is made for its owner alone, and given at commit the permissions of the file
  // it replaces or, for a new output, those that a plain create gives.
  if (!replacing) {
    state_->mode = plain_create_mode(dir, !state_->folder_syncable);
    if (state_->mode < 0) return false;
  }
  signal_block block;
  for (int attempt = 0; attempt < 100; ++attempt) {
    next_temp_name(state_->temp);
    const int fd =
        openat(dir, state_->temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0600);
    if (fd >= 0) {
      state_->fd = fd;
      set_live(dir, state_->temp);
      return true;
    }
    if (errno != EEXIST) break;
  }
  state_->temp.clear();
  return false;
}

bool output_file::write(const char* data, size_t n) { return write_all(state_->fd, data, n); }

bool output_file::commit() {
  const int fd = state_->fd;
  bool ok = true;
  if (state_->owner >= 0) {
    // The replaced file's extended attributes, ACL included, as far as this process may set
    // them, but its access ACL always; an ACL that the new file took from the folder's
    // default ACL goes if the replaced file had none, and a refusal to remove it fails the
    // run unless the new file has none after all. Then its permission bits, last since an
    // ACL's mask and the group's permission bits are one. Both while the file is this
    // process's own, which lets it set them without any privilege. EINVAL: an ACL naming a
    // user or group that has no name in this process's user namespace (a rootless
    // container's), which cannot be set.
    bool had_acl = false;
    for (const auto& attr : state_->xattrs) had_acl = had_acl || attr.first == access_acl;
    if (!had_acl && fremovexattr(fd, access_acl) != 0)
      ok = errno == ENODATA || errno == EOPNOTSUPP ||
           (refused(errno) && fgetxattr(fd, access_acl, nullptr, 0) < 0 && errno == ENODATA);
    for (const auto& attr : state_->xattrs) {
      if (ok && fsetxattr(fd, attr.first.c_str(), attr.second.data(), attr.second.size(), 0) != 0)
        ok = errno == EINVAL || (attr.first != access_acl && refused(errno));
    }
    ok = ok && fchmod(fd, static_cast<mode_t>(state_->mode)) == 0;
    // Then its owner and group, where the system allows it (always for root); otherwise the
    // file in place is the user's own. EINVAL: an owner without a name in this user
    // namespace. The system may clear a set-group-ID bit on the change of group, so the
    // permission bits are set once more where they hold one.
    if (ok && fchown(fd, static_cast<uid_t>(state_->owner), static_cast<gid_t>(state_->group)) != 0)
      ok = refused(errno) || errno == EINVAL;
    else if (ok && (state_->mode & S_ISGID) && fchmod(fd, static_cast<mode_t>(state_->mode)) != 0)
      ok = refused(errno);
  } else if (state_->mode >= 0) {
    ok = fchmod(fd, static_cast<mode_t>(state_->mode)) == 0;
  }
  // On the disk before the move, so that the name never points at a file still empty.
  ok = ok && fsync(fd) == 0;

  bool moved = false;
  {
    // From the naming to the move, signals wait: the name is only kept for the handler.
    signal_block block;
    // An interruption that came before the move still ends the run before it, when the
    // signals are let through again, and the handler removes the temporary file; one that
    // comes during the move, or after it, is dropped, and the run ends as one that replaced
    // the output.
    int err = 0;
    if (ok && state_->temp.empty() && state_->refuse_existing) {
      // A file without a name that must replace nothing is named at the output's name
      // itself, which the system refuses where a file has appeared since open(). Its text
      // is on the disk by then, so its close after the naming changes nothing.
      ok = !interruption_pending();
      if (ok) err = link_temp(fd, state_->link_by_proc, state_->folder, state_->target.c_str());
      moved = ok = ok && err == 0;
    } else if (ok && state_->temp.empty()) {
      ok = false;
      for (int attempt = 0; attempt < 100; ++attempt) {
        next_temp_name(state_->temp);
        const int linked = link_temp(fd, state_->link_by_proc, state_->folder, state_->temp.c_str());
        if (linked == 0) {
          set_live(state_->folder, state_->temp);
          ok = true;
          break;
        }
        if (linked != EEXIST) break;
      }
      if (!ok) state_->temp.clear();
    }
    if (moved) {
      close(fd);
    } else {
      ok = close(fd) == 0 && ok;
      ok = ok && !interruption_pending();
      if (ok) {
        if (state_->refuse_existing)
          err = move_without_replacing(state_->folder, state_->temp.c_str(), state_->target.c_str());
        else if (renameat(state_->folder, state_->temp.c_str(), state_->folder, state_->target.c_str()) != 0)
          err = errno;
        moved = err == 0;
      }
    }
    state_->fd = -1;
    state_->found_existing = state_->refuse_existing && err == EEXIST;
    if (moved) {
      ignore_interruptions();
      clear_live();
      state_->temp.clear();
    }
  }
  if (!moved) {
    discard();
    return false;
  }
  // The move itself on the disk. The output is in place whatever this answers.
  if (state_->folder_syncable) fsync(state_->folder);
  close(state_->folder);
  state_->folder = -1;
  return true;
}

bool output_file::found_existing() const { return state_->found_existing; }

void output_file::discard() {
  if (state_->fd >= 0) close(state_->fd);
  state_->fd = -1;
  if (!state_->temp.empty()) {
    signal_block block;
    unlinkat(state_->folder, state_->temp.c_str(), 0);
    clear_live();
    state_->temp.clear();
  }
  if (state_->folder >= 0) close(state_->folder);
  state_->folder = -1;
}

bool nothing_at(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) != 0 && errno == ENOENT;
}

}  // namespace platform
