// The platform layer on POSIX systems. Standard output and the output file get CR LF line
// ends from the tool itself, so the bytes are those a Windows text stream would store.
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "platform/platform.h"

namespace platform {
namespace {

// The temporary output file, for the signal handler to remove. Only changed while the
// signals that the handler serves are blocked.
const char* volatile live_temp = nullptr;

const int cleanup_signals[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void remove_temp_and_die(int sig) {
  if (const char* temp = live_temp) unlink(temp);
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

int fd_of(intptr_t handle) { return static_cast<int>(handle); }

// Replaces `path` by the file that a write to it reaches: symbolic links are followed,
// also a last one whose target does not exist yet. False for a loop of links.
bool follow_links(std::string& path) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
    char buf[PATH_MAX];
    const ssize_t n = readlink(path.c_str(), buf, sizeof buf);
    if (n <= 0 || static_cast<size_t>(n) >= sizeof buf) return false;
    const std::string link(buf, static_cast<size_t>(n));
    const size_t slash = path.rfind('/');
    path = link[0] == '/' || slash == std::string::npos ? link : path.substr(0, slash + 1) + link;
  }
  return false;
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

input_file::~input_file() {
  if (handle_ >= 0) close(fd_of(handle_));
}

bool input_file::open(const std::string& path) {
  // O_NONBLOCK keeps the open of a FIFO from waiting for a writer; it changes nothing for
  // the regular file that is then required.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return false;
  }
  handle_ = fd;
  return true;
}

long long input_file::read_at(uint64_t offset, char* buf, size_t n) {
  for (;;) {
    const ssize_t got = pread(fd_of(handle_), buf, n, static_cast<off_t>(offset));
    if (got >= 0) return got;
    if (errno != EINTR) return -1;
  }
}

output_file::~output_file() { discard(); }

bool output_file::open(const std::string& path) {
  // A symbolic link is written through, as an ordinary open would: the link stays.
  target_ = path;
  if (!follow_links(target_)) return false;

  struct stat st {};
  if (stat(target_.c_str(), &st) == 0) {
    // An existing file must be one that could be opened for writing.
    if (!S_ISREG(st.st_mode)) return false;
    const int fd = ::open(target_.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    close(fd);
    mode_ = st.st_mode & 07777;
    owner_ = st.st_uid;
    group_ = st.st_gid;
  } else {
    if (errno != ENOENT) return false;
    const mode_t mask = umask(0);
    umask(mask);
    mode_ = 0666 & ~mask;
  }

  const size_t slash = target_.rfind('/');
  temp_ =
      (slash == std::string::npos ? std::string() : target_.substr(0, slash + 1)) + ".vesk_loc_ext-XXXXXX";
  signal_block block;
  const int fd = mkostemp(&temp_[0], O_CLOEXEC);
  if (fd < 0) {
    temp_.clear();
    return false;
  }
  handle_ = fd;
  live_temp = temp_.c_str();
  return true;
}

bool output_file::write(const char* data, size_t n) { return write_all(fd_of(handle_), data, n); }

bool output_file::commit() {
  const int fd = fd_of(handle_);
  // The replaced file's owner and group are kept where the system allows it (always for
  // root); otherwise the file in place is the user's own.
  if (owner_ >= 0) {
    const int kept = fchown(fd, static_cast<uid_t>(owner_), static_cast<gid_t>(group_));
    static_cast<void>(kept);
  }
  bool ok = fchmod(fd, static_cast<mode_t>(mode_)) == 0;
  // On the disk before the move, so that the name never points at a file still empty.
  ok = fsync(fd) == 0 && ok;
  ok = close(fd) == 0 && ok;
  handle_ = -1;
  if (ok) {
    signal_block block;
    if (rename(temp_.c_str(), target_.c_str()) == 0) {
      live_temp = nullptr;
      temp_.clear();
      return true;
    }
  }
  discard();
  return false;
}

void output_file::discard() {
  if (handle_ >= 0) close(fd_of(handle_));
  handle_ = -1;
  if (temp_.empty()) return;
  signal_block block;
  unlink(temp_.c_str());
  live_temp = nullptr;
  temp_.clear();
}

}  // namespace platform
