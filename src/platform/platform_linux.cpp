// The platform layer on Linux, with the files without a name (O_TMPFILE) that it writes.
// Standard output and the output file get CR LF line ends from the tool itself, so the
// bytes are those a Windows text stream would store.
//
// The output is written into a file without a name (O_TMPFILE) in the output's folder,
// which vanishes with the process however that ends. Only at commit does it get a name,
// right before that name is moved over the output. Where the folder's file system cannot
// make such a file, or could not give it a name later, a named temporary file
// ".vesk_loc_ext-XXXXXX" is made from the start instead, which the signal handler removes
// on an interruption. Every call names files relative to a handle on the folder, so that a
// folder renamed or moved during the run changes nothing.
#include "platform/platform_linux.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <linux/fs.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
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

// Where the last name of `path` starts: after its last "/", or at its start.
size_t name_start(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? 0 : slash + 1;
}

// The folder that holds the last name of `path`: "." for a bare name, "/" for one at the root.
std::string folder_of(const std::string& path) {
  const size_t at = name_start(path);
  return at == 0 ? "." : at == 1 ? "/" : path.substr(0, at - 1);
}

// Replaces `path` by the file that a write to it reaches: symbolic links are followed,
// also a last one whose target does not exist yet, as many as the system follows (40). Each
// link is read through a handle on its folder, so that a path longer than PATH_MAX is
// followed as well. False for a loop of links, and for a link that Linux's protection of
// shared folders would not follow: one in a sticky folder open to all (such as /tmp) that
// belongs neither to this user nor to the folder's owner, so that a link planted there by
// another user never leads the tool onto a file of its choosing.
bool follow_links(std::string& path) {
  for (int links = 0;; ++links) {
    const int dir = ::open(folder_of(path).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return true;  // the open of the folder that follows fails as well
    const fd_closer closer(dir);
    const char* name = path.c_str() + name_start(path);
    struct stat st {};
    if (*name == '\0' || fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(st.st_mode))
      return true;
    if (links == 40) return false;
    struct stat dir_st {};
    if (fstat(dir, &dir_st) != 0) return false;
    if ((dir_st.st_mode & (S_ISVTX | S_IWOTH)) == (S_ISVTX | S_IWOTH) && st.st_uid != geteuid() &&
        st.st_uid != dir_st.st_uid)
      return false;
    char buf[PATH_MAX];
    const ssize_t n = readlinkat(dir, name, buf, sizeof buf);
    if (n <= 0 || static_cast<size_t>(n) >= sizeof buf) return false;
    const std::string link(buf, static_cast<size_t>(n));
    path = link[0] == '/' ? link : path.substr(0, name_start(path)) + link;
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

// The extended attributes of the open file `fd` that this process can read, by name and
// value; none where the file system keeps none.
std::vector<std::pair<std::string, std::string>> read_xattrs(int fd) {
  std::vector<std::pair<std::string, std::string>> attrs;
  std::string names;
  for (int attempt = 0;; ++attempt) {  // the list may grow between asking its size and reading it
    const ssize_t size = flistxattr(fd, nullptr, 0);
    if (size <= 0) return attrs;
    names.resize(static_cast<size_t>(size));
    const ssize_t got = flistxattr(fd, &names[0], names.size());
    if (got >= 0) {
      names.resize(static_cast<size_t>(got));
      break;
    }
    if (errno != ERANGE || attempt == 3) return attrs;
  }
  for (size_t at = 0; at < names.size();) {
    const std::string name(names.c_str() + at);  // each name ends in a zero byte
    at += name.size() + 1;
    std::string value;
    for (int attempt = 0; attempt < 4; ++attempt) {
      const ssize_t size = fgetxattr(fd, name.c_str(), nullptr, 0);
      if (size < 0) break;
      value.resize(static_cast<size_t>(size));
      const ssize_t got = fgetxattr(fd, name.c_str(), &value[0], value.size());
      if (got >= 0) {
        value.resize(static_cast<size_t>(got));
        attrs.emplace_back(name, value);
        break;
      }
      if (errno != ERANGE) break;
    }
  }
  return attrs;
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
  int fd = -1;                     // the temporary file
  unsigned mode = 0;               // the permission bits the file in place gets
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
  // The extended attributes of the file it replaces (its ACL among them): name, value.
  std::vector<std::pair<std::string, std::string>> xattrs;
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

input_file::input_file() : state_(new state) {}

input_file::~input_file() { close(); }

void input_file::close() {
  if (state_->fd >= 0) ::close(state_->fd);
  state_->fd = -1;
}

bool input_file::open(const std::string& path) {
  // Where the path leads, so that the output never takes that name. A link that Linux's
  // protection of shared folders would not follow is refused here as at the output, where
  // the system itself does not refuse it.
  std::string target = path;
  if (!follow_links(target)) return false;
  // O_NONBLOCK keeps the open of a FIFO from waiting for a writer; it changes nothing for
  // the regular file that is then required.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return false;
  }
  state_->fd = fd;
  struct stat folder {};
  if (stat(folder_of(target).c_str(), &folder) == 0) {
    state_->name = target.substr(name_start(target));
    state_->folder_dev = folder.st_dev;
    state_->folder_ino = folder.st_ino;
  }
  return true;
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

bool output_file::open(const std::string& path, const input_file* input) {
  // A symbolic link is written through, as an ordinary open would: the link stays and the
  // file it leads to is replaced, in that file's folder.
  std::string target = path;
  if (!follow_links(target)) return false;
  const bool through_link = target != path;
  const std::string folder = folder_of(target);
  state_->target = target.substr(name_start(target));
  if (state_->target.empty()) return false;
  // The temporary name is given without allocating, in the signal-blocked part of commit.
  state_->temp.reserve(sizeof live_name);

  // A folder that may be entered but not read is held by a handle that serves for every
  // call but a sync.
  int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  state_->folder_syncable = dir >= 0;
  if (dir < 0 && errno == EACCES) dir = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return false;
  state_->folder = dir;
  // In an append-only folder a name can be made but never moved or removed: the move would
  // fail at the end of the run and leave the temporary file there for good. (A path-only
  // handle cannot tell.)
  int flags = 0;
  if (state_->folder_syncable && ioctl(state_->folder, FS_IOC_GETFLAGS, &flags) == 0 &&
      (flags & FS_APPEND_FL))
    return false;

  struct stat st {};
  if (fstatat(state_->folder, state_->target.c_str(), &st, 0) == 0) {
    // An existing file must be one that could be opened for writing.
    if (!S_ISREG(st.st_mode)) return false;
    // The move replaces the name the file was reached by. That must not be the input's
    // name: reached through a link at the output name, the name that the input's path
    // leads to (the input being a link to the output name), or the input's only name.
    // Another name of the input, a hard link, is only moved off the input, which keeps its
    // bytes.
    struct stat in {};
    struct stat dir_st {};
    if (fstat(state_->folder, &dir_st) != 0) return false;
    if (input) {
      if (fstat(input->state_->fd, &in) != 0) return false;
      const bool input_name = input->state_->name == state_->target &&
                              input->state_->folder_dev == dir_st.st_dev &&
                              input->state_->folder_ino == dir_st.st_ino;
      if (in.st_dev == st.st_dev && in.st_ino == st.st_ino &&
          (through_link || input_name || st.st_nlink == 1))
        return false;
    }
    // In a sticky folder only the file's owner, the folder's owner or a process with
    // CAP_FOWNER may replace a file; the move would be refused at the end of the run.
    if ((dir_st.st_mode & S_ISVTX) && st.st_uid != geteuid() && dir_st.st_uid != geteuid() &&
        !may_replace_in_sticky_folder(st.st_uid, st.st_gid))
      return false;
    // A program holding a read lease on the file (a file server, for a client that has it
    // open) makes this open fail at once while it is told to let go: it is given about a
    // second to do so, as on Windows.
    int existing = -1;
    for (int attempt = 0; attempt < 100; ++attempt) {
      existing = openat(state_->folder, state_->target.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
      if (existing >= 0 || errno != EWOULDBLOCK) break;
      const timespec pause{0, 10 * 1000 * 1000};
      nanosleep(&pause, nullptr);
    }
    if (existing < 0) return false;
    const fd_closer closer(existing);
    state_->xattrs = read_xattrs(existing);
    state_->mode = st.st_mode & 07777;
    state_->owner = st.st_uid;
    state_->group = st.st_gid;
  } else if (errno != ENOENT) {
    return false;
  }

  // Mode 0666, as a plain create: the umask, or the folder's default ACL, then gives a new
  // output what any program's new file gets there.
  if (chosen_way != temp_file_way::named) {
    const int fd = openat(state_->folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd >= 0) {
      // Whether it can be named later is asked now, by a link to "." that exists already:
      // the system answers EEXIST only once it has accepted the file as a link's source.
      char proc[32];
      std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
      const bool by_handle = chosen_way == temp_file_way::best &&
                             linkat(fd, "", state_->folder, ".", AT_EMPTY_PATH) != 0 && errno == EEXIST;
      const bool by_proc = !by_handle &&
                           linkat(AT_FDCWD, proc, state_->folder, ".", AT_SYMLINK_FOLLOW) != 0 &&
                           errno == EEXIST;
      if (by_handle || by_proc) {
        state_->fd = fd;
        state_->link_by_proc = by_proc;
        return true;
      }
      close(fd);
    }
  }

  signal_block block;
  for (int attempt = 0; attempt < 100; ++attempt) {
    next_temp_name(state_->temp);
    const int fd = openat(state_->folder, state_->temp.c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd >= 0) {
      state_->fd = fd;
      set_live(state_->folder, state_->temp);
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
    // them; an ACL that the new file took from the folder's default ACL goes if the replaced
    // file had none. Then its permission bits, last since an ACL's mask and the group's
    // permission bits are one. Both while the file is this process's own, which lets it
    // set them without any privilege.
    const auto keep_attributes = [this, fd] {
      bool had_acl = false;
      for (const auto& attr : state_->xattrs) had_acl = had_acl || attr.first == "system.posix_acl_access";
      if (!had_acl) fremovexattr(fd, "system.posix_acl_access");
      for (const auto& attr : state_->xattrs)
        fsetxattr(fd, attr.first.c_str(), attr.second.data(), attr.second.size(), 0);
      return fchmod(fd, static_cast<mode_t>(state_->mode)) == 0;
    };
    ok = keep_attributes();
    // Then its owner and group, where the system allows it (always for root); otherwise the
    // file in place is the user's own. A change of owner clears the set-user-ID bits and a
    // file capability, which are set once more, as far as the system lets a process that
    // may no longer own the file.
    if (ok && fchown(fd, static_cast<uid_t>(state_->owner), static_cast<gid_t>(state_->group)) == 0)
      static_cast<void>(keep_attributes());
  }
  // On the disk before the move, so that the name never points at a file still empty.
  ok = ok && fsync(fd) == 0;

  bool moved = false;
  {
    // From the naming to the move, signals wait: the name is only kept for the handler.
    signal_block block;
    if (ok && state_->temp.empty()) {
      char proc[32];
      std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
      ok = false;
      for (int attempt = 0; attempt < 100; ++attempt) {
        next_temp_name(state_->temp);
        const int linked =
            state_->link_by_proc
                ? linkat(AT_FDCWD, proc, state_->folder, state_->temp.c_str(), AT_SYMLINK_FOLLOW)
                : linkat(fd, "", state_->folder, state_->temp.c_str(), AT_EMPTY_PATH);
        if (linked == 0) {
          set_live(state_->folder, state_->temp);
          ok = true;
          break;
        }
        if (errno != EEXIST) break;
      }
      if (!ok) state_->temp.clear();
    }
    ok = close(fd) == 0 && ok;
    state_->fd = -1;
    if (ok && renameat(state_->folder, state_->temp.c_str(), state_->folder, state_->target.c_str()) == 0) {
      clear_live();
      state_->temp.clear();
      moved = true;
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

}  // namespace platform
