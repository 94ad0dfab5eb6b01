// The platform layer on Windows. Paths are UTF-8 inside the tool and UTF-16 at every call
// into the system, so any file name works whatever the ANSI code page; they are made full
// and given the \\?\ prefix there, so any length works whatever the system's settings.
// Standard output and the output file are written with WriteFile, byte for byte: the CR LF
// line ends come from the tool itself, as on every platform.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <malloc.h>
#include <windows.h>

#include <cstddef>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "platform/console_prompt_windows.h"
#include "platform/platform.h"
#include "platform/temp_name.h"
#include "platform/windows_path.h"

namespace platform {
namespace {

// The temporary output file is marked for deletion while it is written, so that the
// system removes it however the process ends. Marking it, clearing the mark and renaming it
// happen under `temp_lock`, and the console control handler (which runs in a thread of its
// own) ends the process while it holds the lock: the run is never ended between a cleared
// mark and the rename or the mark set again.
SRWLOCK temp_lock = SRWLOCK_INIT;

class temp_guard {
 public:
  temp_guard() { AcquireSRWLockExclusive(&temp_lock); }
  ~temp_guard() { ReleaseSRWLockExclusive(&temp_lock); }
  temp_guard(const temp_guard&) = delete;
  temp_guard& operator=(const temp_guard&) = delete;
};

// Whether the rename has put the output in place, after which the run is done; set and
// read under `temp_lock`.
bool output_in_place = false;

// Ctrl+C, Ctrl+Break and the console window being closed end the run as a console program
// is ended by them (exit status STATUS_CONTROL_C_EXIT); the temporary file, marked for
// deletion, goes with the process. Once the output is in place (also when the event came
// during the rename), the run is done: it is let finish, with its console lines, and the
// process ends with the run's own status, as it does at once when the run is over (while it
// waits for a key).
BOOL WINAPI remove_temp_and_exit(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT: break;
    default: return FALSE;
  }
  if (finished_status() < 0) {
    AcquireSRWLockExclusive(&temp_lock);  // never released if the process ends here
    if (!output_in_place) TerminateProcess(GetCurrentProcess(), static_cast<UINT>(STATUS_CONTROL_C_EXIT));
    ReleaseSRWLockExclusive(&temp_lock);
  }
  for (;;) {
    const int finished = finished_status();
    if (finished >= 0) TerminateProcess(GetCurrentProcess(), static_cast<UINT>(finished));
    Sleep(10);
  }
}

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

bool starts_with(const std::wstring& s, const wchar_t* prefix) {
  return s.compare(0, wcslen(prefix), prefix) == 0;
}

// Another program has the file open in a way that keeps us from opening it.
bool held_open(DWORD err) { return err == ERROR_SHARING_VIOLATION; }
// Replacing a file that another program has open also gives "access denied".
bool held_for_rename(DWORD err) {
  return held_open(err) || err == ERROR_ACCESS_DENIED || err == ERROR_LOCK_VIOLATION;
}

// Runs `attempt`, which returns 0 when it succeeds and the system's error otherwise, a few
// times over about a second while `held` says another program holds the file: a virus
// scanner or an indexer that has just opened it to look at it holds it only for a moment.
// Returns the last attempt's result.
template <typename Attempt>
DWORD retry_while_held(Attempt attempt, bool (*held)(DWORD)) {
  for (int tries = 1;; ++tries) {
    const DWORD err = attempt();
    if (err == 0 || !held(err) || tries == 21) return err;
    Sleep(50);
  }
}

bool mark_for_deletion(HANDLE h, bool on) {
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = on ? TRUE : FALSE;
  return SetFileInformationByHandle(h, FileDispositionInfo, &disposition, sizeof disposition) != 0;
}

}  // namespace

struct input_file::state {
  HANDLE handle = INVALID_HANDLE_VALUE;
  std::wstring name;  // the full path it was opened by
};

struct output_file::state {
  HANDLE handle = INVALID_HANDLE_VALUE;  // the temporary file
  // The attributes that the file in place keeps from the one it replaces.
  DWORD attributes = 0;
  // What commit() renames the temporary file with (a FILE_RENAME_INFO naming the output),
  // made by open() so that commit() needs no memory; in 8-byte units for its alignment.
  std::vector<uint64_t> rename;
  bool refuse_existing = false;  // if_exists::refuse: a file at the output's name is never replaced
  bool found_existing = false;   // the reason a refusing open() or commit() failed
};

std::wstring system_path(const std::string& path) {
  std::wstring w = wide(path);
  if (starts_with(w, L"\\\\?\\") || starts_with(w, L"\\\\.\\")) return w;
  std::wstring full;
  for (DWORD room = MAX_PATH;;) {
    full.resize(room);
    const DWORD n = GetFullPathNameW(w.c_str(), room, &full[0], nullptr);
    if (n == 0) return std::wstring();
    if (n < room) {
      full.resize(n);
      break;
    }
    room = n;  // the room needed, its terminating zero included
  }
  if (starts_with(full, L"\\\\?\\") || starts_with(full, L"\\\\.\\")) return full;
  if (starts_with(full, L"\\\\")) return L"\\\\?\\UNC" + full.substr(1);
  return L"\\\\?\\" + full;
}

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

// The C runtime's heap gives its free blocks back to the system on request.
void return_freed_memory() { _heapmin(); }

// Large pages need a privilege that a program run by a user does not hold.
void prefer_huge_pages(void*, std::size_t) {}

input_file::input_file() : state_(new state) {}

input_file::~input_file() { close(); }

void input_file::close() {
  if (state_->handle != INVALID_HANDLE_VALUE) CloseHandle(state_->handle);
  state_->handle = INVALID_HANDLE_VALUE;
}

bool input_file::open(const std::string& path) {
  // Folders cannot be opened without FILE_FLAG_BACKUP_SEMANTICS; devices (NUL, CON, a
  // pipe) open but are no disk file.
  const std::wstring name = system_path(path);
  if (name.empty()) return false;
  const HANDLE h =
      CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  if (!is_disk_file(h)) {
    CloseHandle(h);
    return false;
  }
  state_->handle = h;
  state_->name = name;
  return true;
}

long long input_file::size() {
  LARGE_INTEGER size{};
  return GetFileSizeEx(state_->handle, &size) ? static_cast<long long>(size.QuadPart) : -1;
}

long long input_file::read_at(uint64_t offset, char* buf, size_t n) {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD got = 0;
  const DWORD want = static_cast<DWORD>(n < 0x40000000 ? n : 0x40000000);
  if (ReadFile(state_->handle, buf, want, &got, &at)) return got;
  return GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
}

output_file::output_file() : state_(new state) {}

output_file::~output_file() { discard(); }

namespace {

// Whether replacing the existing file `existing`, at the full path `target`, would put the
// output in the place of `input`: it is the same file, and either its only name or the name
// the input was opened by. Another name of the input, a hard link, is only moved off it.
bool takes_input_place(HANDLE existing, const std::wstring& target, HANDLE input,
                       const std::wstring& input_name) {
  BY_HANDLE_FILE_INFORMATION out{};
  BY_HANDLE_FILE_INFORMATION in{};
  if (!GetFileInformationByHandle(existing, &out) || !GetFileInformationByHandle(input, &in)) return true;
  const bool same = out.dwVolumeSerialNumber == in.dwVolumeSerialNumber &&
                    out.nFileIndexHigh == in.nFileIndexHigh && out.nFileIndexLow == in.nFileIndexLow;
  return same && (out.nNumberOfLinks <= 1 ||
                  CompareStringOrdinal(target.c_str(), -1, input_name.c_str(), -1, TRUE) == CSTR_EQUAL);
}

}  // namespace

bool output_file::open(const std::string& path, const input_file* input, const input_file* other_input,
                       if_exists existing) {
  state_->refuse_existing = existing == if_exists::refuse;
  const std::wstring target = system_path(path);
  if (target.empty()) return false;
  const DWORD attrs = GetFileAttributesW(target.c_str());
  if (attrs != INVALID_FILE_ATTRIBUTES && state_->refuse_existing) {
    // A folder there is no file to keep, but an output that cannot be written.
    state_->found_existing = !(attrs & FILE_ATTRIBUTE_DIRECTORY);
    return false;
  }
  if (attrs != INVALID_FILE_ATTRIBUTES) {
    // An existing file must be one that could be opened for writing: no folder, no device,
    // and not read-only. It is also opened for deletion, as the rename over it at the end
    // will need: a program that holds it open without letting it be deleted (as a file
    // opened by the C library's fopen is held) then stops the run here, before any work,
    // rather than at the rename once the whole text is written.
    if (attrs & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) return false;
    HANDLE h = INVALID_HANDLE_VALUE;
    const DWORD err = retry_while_held(
        [&]() -> DWORD {
          h = CreateFileW(target.c_str(), GENERIC_WRITE | DELETE,
                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
          return h != INVALID_HANDLE_VALUE ? 0 : GetLastError();
        },
        held_open);
    if (err != 0) return false;
    bool usable = is_disk_file(h);
    for (const input_file* each : {input, other_input})
      if (each && takes_input_place(h, target, each->state_->handle, each->state_->name)) usable = false;
    CloseHandle(h);
    if (!usable) return false;
    state_->attributes = attrs & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                                  FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
  } else {
    const DWORD err = GetLastError();
    if (err != ERROR_FILE_NOT_FOUND) return false;
    state_->attributes = 0;
  }

  // The rename that commit() does, replacing whatever is at the output's name then, or
  // with if_exists::refuse failing where anything is.
  const size_t name_bytes = target.size() * sizeof(wchar_t);
  state_->rename.assign((offsetof(FILE_RENAME_INFO, FileName) + name_bytes + sizeof(wchar_t) + 7) / 8, 0);
  FILE_RENAME_INFO* rename = reinterpret_cast<FILE_RENAME_INFO*>(state_->rename.data());
  rename->ReplaceIfExists = state_->refuse_existing ? FALSE : TRUE;
  rename->RootDirectory = nullptr;
  rename->FileNameLength = static_cast<DWORD>(name_bytes);
  std::memcpy(rename->FileName, target.c_str(), name_bytes + sizeof(wchar_t));

  // The temporary file goes into the output's folder (the full path up to its last
  // separator), so that the rename stays on its drive. A \\.\ path comes as it was given,
  // and the system takes "/" in it as a separator too.
  const std::wstring folder = target.substr(0, target.find_last_of(L"\\/") + 1);
  LARGE_INTEGER now{};
  QueryPerformanceCounter(&now);
  temp_name_letters letters(
      static_cast<uint64_t>(now.QuadPart) ^ (static_cast<uint64_t>(GetCurrentProcessId()) << 32),
      "abcdefghijklmnopqrstuvwxyz0123456789");
  for (int attempt = 0; attempt < 100; ++attempt) {
    char drawn[temp_letters];
    letters.next(drawn);
    std::wstring name = folder;
    name.append(temp_prefix, temp_prefix + sizeof temp_prefix - 1);
    name.append(drawn, drawn + temp_letters);
    // DELETE access, to mark the file and to rename it through its handle.
    temp_guard guard;
    const HANDLE h = CreateFileW(name.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                 nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      if (mark_for_deletion(h, true)) {
        state_->handle = h;
        return true;
      }
      DeleteFileW(name.c_str());  // goes once the handle closes
      CloseHandle(h);
      return false;
    }
    if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  return false;
}

bool output_file::write(const char* data, size_t n) {
  while (n > 0) {
    DWORD put = 0;
    const DWORD chunk = static_cast<DWORD>(n < 0x40000000 ? n : 0x40000000);
    if (!WriteFile(state_->handle, data, chunk, &put, nullptr) || put == 0) return false;
    data += put;
    n -= put;
  }
  return true;
}

bool output_file::commit() {
  const HANDLE h = state_->handle;
  // On the disk before the rename, so that the name never points at a file still empty.
  bool ok = FlushFileBuffers(h) != 0;
  if (ok && state_->attributes != 0) {
    FILE_BASIC_INFO basic{};  // times of zero stay as they are
    basic.FileAttributes = state_->attributes;
    ok = SetFileInformationByHandle(h, FileBasicInfo, &basic, sizeof basic) != 0;
  }
  // The mark is cleared for the rename alone (marked, the file would still be deleted when
  // it is closed, under its new name) and set again at once if the rename fails, so that
  // the file still goes when it is closed.
  if (ok) {
    const DWORD err = retry_while_held(
        [&]() -> DWORD {
          temp_guard guard;
          if (!mark_for_deletion(h, false)) return GetLastError();
          if (SetFileInformationByHandle(
                  h, FileRenameInfo, state_->rename.data(),
                  static_cast<DWORD>(state_->rename.size() * sizeof state_->rename[0]))) {
            output_in_place = true;
            return 0;
          }
          const DWORD refused = GetLastError();
          return mark_for_deletion(h, true) ? refused : GetLastError();
        },
        held_for_rename);
    ok = err == 0;
    // Without ReplaceIfExists the rename fails where a file has appeared at the output's name.
    state_->found_existing =
        state_->refuse_existing && (err == ERROR_ALREADY_EXISTS || err == ERROR_FILE_EXISTS);
  }
  if (!ok) {
    discard();
    return false;
  }
  CloseHandle(h);
  state_->handle = INVALID_HANDLE_VALUE;
  return true;
}

bool output_file::found_existing() const { return state_->found_existing; }

void output_file::discard() {
  if (state_->handle == INVALID_HANDLE_VALUE) return;
  const HANDLE h = state_->handle;
  // The file is marked for deletion and goes when it is closed. Its bytes go first, so that
  // a file the system fails to remove holds nothing: Wine, for one, forgets a file whose
  // folder was renamed while it was open.
  FILE_END_OF_FILE_INFO end{};
  SetFileInformationByHandle(h, FileEndOfFileInfo, &end, sizeof end);
  CloseHandle(h);
  state_->handle = INVALID_HANDLE_VALUE;
}

bool nothing_at(const std::string& path) {
  const std::wstring name = system_path(path);
  if (name.empty() || GetFileAttributesW(name.c_str()) != INVALID_FILE_ATTRIBUTES) return false;
  const DWORD err = GetLastError();
  return err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND;
}

}  // namespace platform
