// The platform layer on Windows. Paths are UTF-8 inside the tool and UTF-16 at every call
// into the system, so any file name works whatever the ANSI code page. Standard output and
// the output file are written with WriteFile, byte for byte: the CR LF line ends come from
// the tool itself, as on every platform.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <string>
#include <utility>

#include "platform/platform.h"

namespace platform {
namespace {

// The temporary output file (a run has at most one), for the console control handler to
// remove. The handler runs in a thread of its own, so the file's creation, its move and its
// removal all happen under `temp_lock`, and the handler ends the process while it holds
// the lock. The name is kept here rather than in output_file so that removing the file
// never allocates.
SRWLOCK temp_lock = SRWLOCK_INIT;
std::wstring temp_name;
bool temp_live = false;

class temp_guard {
 public:
  temp_guard() { AcquireSRWLockExclusive(&temp_lock); }
  ~temp_guard() { ReleaseSRWLockExclusive(&temp_lock); }
  temp_guard(const temp_guard&) = delete;
  temp_guard& operator=(const temp_guard&) = delete;
};

// Ctrl+C, Ctrl+Break and the console window being closed end the run as a console program
// is ended by them (exit status STATUS_CONTROL_C_EXIT), without its temporary file.
BOOL WINAPI remove_temp_and_exit(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT: break;
    default: return FALSE;
  }
  AcquireSRWLockExclusive(&temp_lock);  // never released: the process ends here
  // The temporary file is open with FILE_SHARE_DELETE, so it goes once its handle closes.
  if (temp_live) DeleteFileW(temp_name.c_str());
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(STATUS_CONTROL_C_EXIT));
  return TRUE;
}

HANDLE handle_of(intptr_t h) { return reinterpret_cast<HANDLE>(h); }
intptr_t to_intptr(HANDLE h) { return reinterpret_cast<intptr_t>(h); }
const intptr_t no_handle = to_intptr(INVALID_HANDLE_VALUE);

// UTF-8 to UTF-16. Three-byte sequences that encode a lone surrogate (as path_from_arg writes
// them) come back as that surrogate, so every name that Windows allows survives the round
// trip. Bytes that are no UTF-8 become U+FFFD; a path from path_from_arg holds none.
std::wstring wide(const std::string& s) {
  std::wstring w;
  w.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    int len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    uint32_t cp = len == 1 ? c : len == 2 ? c & 0x1F : len == 3 ? c & 0x0F : c & 0x07;
    for (int k = 1; k < len; ++k) {
      if (i + k >= s.size() || (static_cast<unsigned char>(s[i + k]) >> 6) != 0x2) {
        len = 0;
        break;
      }
      cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    }
    if (len == 0 || cp > 0x10FFFF) {
      w.push_back(0xFFFD);
      ++i;
      continue;
    }
    if (cp >= 0x10000) {
      cp -= 0x10000;
      w.push_back(static_cast<wchar_t>(0xD800 + (cp >> 10)));
      w.push_back(static_cast<wchar_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      w.push_back(static_cast<wchar_t>(cp));
    }
    i += static_cast<size_t>(len);
  }
  return w;
}

bool is_disk_file(HANDLE h) { return GetFileType(h) == FILE_TYPE_DISK; }

// A few tries over about a second: a virus scanner or an indexer that has just opened the
// file to look at it holds it only for a moment.
bool move_over(const std::wstring& from, const std::wstring& to) {
  for (int attempt = 0;; ++attempt) {
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
      return true;
    const DWORD err = GetLastError();
    if ((err != ERROR_SHARING_VIOLATION && err != ERROR_ACCESS_DENIED && err != ERROR_LOCK_VIOLATION) ||
        attempt == 20)
      return false;
    Sleep(50);
  }
}

}  // namespace

void prepare_process() {
  // Failures are reported on the console, never in a dialog box (a drive without a disk).
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  SetConsoleCtrlHandler(remove_temp_and_exit, TRUE);
}

std::string path_from_arg(const arg_char* arg) {
  std::string s;
  for (const wchar_t* p = arg; *p; ++p) {
    uint32_t cp = static_cast<uint16_t>(*p);
    if (cp >= 0xD800 && cp < 0xDC00 && p[1] >= 0xDC00 && p[1] < 0xE000) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (static_cast<uint16_t>(p[1]) - 0xDC00);
      ++p;
    }
    if (cp < 0x80) {
      s.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      s.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      s.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {  // a lone surrogate too, so that the name comes back unchanged
      s.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      s.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      s.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      s.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      s.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      s.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      s.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return s;
}

void console_line(std::string_view text) {
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  if (out == nullptr || out == INVALID_HANDLE_VALUE) return;
  // One write for the whole line where it fits, as the lines of the tool always do.
  char line[256];
  const char* data = "\r\n";
  size_t left = 2;
  if (text.size() + 2 <= sizeof line) {
    text.copy(line, text.size());
    line[text.size()] = '\r';
    line[text.size() + 1] = '\n';
    data = line;
    left = text.size() + 2;
  } else {
    for (size_t at = 0; at < text.size();) {
      DWORD put = 0;
      const DWORD n = static_cast<DWORD>(text.size() - at < 65536 ? text.size() - at : 65536);
      if (!WriteFile(out, text.data() + at, n, &put, nullptr) || put == 0) return;
      at += put;
    }
  }
  while (left > 0) {
    DWORD put = 0;
    // A closed console pipe fails the write; nothing more can be said then.
    if (!WriteFile(out, data, static_cast<DWORD>(left), &put, nullptr) || put == 0) return;
    data += put;
    left -= put;
  }
}

input_file::~input_file() {
  if (handle_ != no_handle) CloseHandle(handle_of(handle_));
}

bool input_file::open(const std::string& path) {
  // Folders cannot be opened without FILE_FLAG_BACKUP_SEMANTICS; devices (NUL, CON, a
  // pipe) open but are no disk file.
  const HANDLE h =
      CreateFileW(wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  if (!is_disk_file(h)) {
    CloseHandle(h);
    return false;
  }
  handle_ = to_intptr(h);
  return true;
}

long long input_file::read_at(uint64_t offset, char* buf, size_t n) {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD got = 0;
  const DWORD want = static_cast<DWORD>(n < 0x40000000 ? n : 0x40000000);
  if (ReadFile(handle_of(handle_), buf, want, &got, &at)) return got;
  return GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
}

output_file::~output_file() { discard(); }

bool output_file::open(const std::string& path, const input_file*) {
  target_ = path;
  const std::wstring target = wide(target_);
  const DWORD attrs = GetFileAttributesW(target.c_str());
  if (attrs != INVALID_FILE_ATTRIBUTES) {
    // An existing file must be one that could be opened for writing: no folder, no device,
    // and not read-only.
    if (attrs & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) return false;
    const HANDLE h =
        CreateFileW(target.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    const bool disk = is_disk_file(h);
    CloseHandle(h);
    if (!disk) return false;
    // mode_ holds the attributes that the file in place keeps from the one it replaces.
    mode_ = attrs & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                     FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
  } else {
    const DWORD err = GetLastError();
    if (err != ERROR_FILE_NOT_FOUND) return false;
    mode_ = 0;
  }

  // The temporary file goes into the output's folder, so that the move stays on its drive:
  // up to the last separator, or the drive of a drive-relative path ("D:english_loc.xml"),
  // which names that drive's current folder and not the working folder.
  size_t sep = target_.find_last_of("/\\");
  if (sep == std::string::npos && target_.size() >= 2 && target_[1] == ':') sep = 1;
  const std::string folder = sep == std::string::npos ? std::string() : target_.substr(0, sep + 1);
  static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  LARGE_INTEGER now{};
  QueryPerformanceCounter(&now);
  uint64_t seed = static_cast<uint64_t>(now.QuadPart) ^ (static_cast<uint64_t>(GetCurrentProcessId()) << 32);
  temp_guard guard;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = folder + ".vesk_loc_ext-";
    for (int k = 0; k < 6; ++k) {
      seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
      name.push_back(letters[(seed >> 33) % (sizeof letters - 1)]);
    }
    temp_name = wide(name);
    const HANDLE h = CreateFileW(temp_name.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                 nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      // Moved, not copied: once the file exists nothing here may fail (a failed copy would
      // leave the file behind with no name to remove it by).
      handle_ = to_intptr(h);
      temp_ = std::move(name);
      temp_live = true;
      return true;
    }
    if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  return false;
}

bool output_file::write(const char* data, size_t n) {
  while (n > 0) {
    DWORD put = 0;
    const DWORD chunk = static_cast<DWORD>(n < 0x40000000 ? n : 0x40000000);
    if (!WriteFile(handle_of(handle_), data, chunk, &put, nullptr) || put == 0) return false;
    data += put;
    n -= put;
  }
  return true;
}

bool output_file::commit() {
  const HANDLE h = handle_of(handle_);
  // On the disk before the move, so that the name never points at a file still empty.
  bool ok = FlushFileBuffers(h) != 0;
  ok = CloseHandle(h) != 0 && ok;
  handle_ = no_handle;
  if (ok && mode_ != 0) ok = SetFileAttributesW(temp_name.c_str(), mode_) != 0;
  if (ok) {
    const std::wstring target = wide(target_);
    temp_guard guard;
    if (move_over(temp_name, target)) {
      temp_live = false;
      temp_.clear();
      return true;
    }
  }
  discard();
  return false;
}

void output_file::discard() {
  if (handle_ != no_handle) CloseHandle(handle_of(handle_));
  handle_ = no_handle;
  if (temp_.empty()) return;
  temp_guard guard;
  DeleteFileW(temp_name.c_str());
  temp_live = false;
  temp_.clear();
}

}  // namespace platform
