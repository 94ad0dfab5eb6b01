// Running a program on Windows: CreateProcessW with the arguments quoted as the C runtime
// splits them, standard output and standard error on two pipes, each drained by a thread
// of its own, so a child filling one of them never blocks. Texts are UTF-8 on this side,
// UTF-16 towards the system. The resource limits, the umask, the user and the ignored
// SIGINT of run_options have no counterpart here and are not applied.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include "run_tool.h"

namespace cli_test {
namespace {

HANDLE handle_of(intptr_t h) { return reinterpret_cast<HANDLE>(h); }
intptr_t to_intptr(HANDLE h) { return reinterpret_cast<intptr_t>(h); }

std::wstring wide(const std::string& s) {
  if (s.empty()) return std::wstring();
  const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), &w[0], n);
  return w;
}

// `arg` as one argument of a command line that the C runtime splits back into it.
void append_quoted(std::wstring& line, const std::wstring& arg) {
  if (!line.empty()) line += L' ';
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line += arg;
    return;
  }
  line += L'"';
  size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes are literal unless a quote follows them: then each one is doubled.
    line.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    line += c;
  }
  line.append(2 * backslashes, L'\\');
  line += L'"';
}

bool is_relative(const std::string& path) {
  return !(path.size() >= 2 && path[1] == ':') && !(!path.empty() && (path[0] == '\\' || path[0] == '/'));
}

// The folder of the running program, with a trailing separator.
std::wstring own_folder() {
  std::wstring path(32768, L'\0');
  const DWORD n = GetModuleFileNameW(nullptr, &path[0], static_cast<DWORD>(path.size()));
  path.resize(n);
  return path.substr(0, path.find_last_of(L"\\/") + 1);
}

struct reader {
  HANDLE pipe;
  std::string* into;
};

// While the test is attached to the console of a program, the control events it sends there
// reach the test as well; they must not end it.
BOOL WINAPI ignore_event(DWORD) { return TRUE; }

DWORD WINAPI drain(void* arg) {
  const reader* r = static_cast<const reader*>(arg);
  char buf[4096];
  DWORD got = 0;
  while (ReadFile(r->pipe, buf, sizeof buf, &got, nullptr) && got > 0) r->into->append(buf, got);
  return 0;
}

}  // namespace

running_tool::running_tool(const std::string& program, const std::vector<std::string>& args,
                           const run_options& opts)
    : timeout_seconds_(opts.timeout_seconds) {
  // A relative program is taken from the folder of the test program.
  const std::wstring exe = (is_relative(program) ? own_folder() : std::wstring()) + wide(program);
  std::wstring line;
  append_quoted(line, exe);
  for (const std::string& a : args) append_quoted(line, wide(a));

  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE out_read = nullptr, out_write = nullptr, err_read = nullptr, err_write = nullptr;
  if (!CreatePipe(&out_read, &out_write, &inherit, 0)) return;
  if (!CreatePipe(&err_read, &err_write, &inherit, 0)) {
    CloseHandle(out_read);
    CloseHandle(out_write);
    return;
  }
  SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(err_read, HANDLE_FLAG_INHERIT, 0);
  if (opts.stdout_closed) {
    CloseHandle(out_read);  // before the start, so that no process ever holds the reading end
    out_read = nullptr;
  }
  const HANDLE null = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                  OPEN_EXISTING, 0, nullptr);

  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESHOWWINDOW;
  si.wShowWindow = SW_HIDE;
  if (!opts.console_without_window) {
    si.dwFlags |= STARTF_USESTDHANDLES;
    si.hStdInput = null;
    si.hStdOutput = out_write;
    si.hStdError = err_write;
  }
  PROCESS_INFORMATION pi{};
  const std::wstring cwd = wide(opts.cwd);
  // A console of its own (with a hidden window), as a program started from a console window
  // has, and to which send_signal can send a control event for it alone.
  const BOOL started = CreateProcessW(exe.c_str(), &line[0], nullptr, nullptr, !opts.console_without_window,
                                      opts.console_without_window ? CREATE_NO_WINDOW : CREATE_NEW_CONSOLE,
                                      nullptr, cwd.empty() ? nullptr : cwd.c_str(), &si, &pi);
  CloseHandle(out_write);
  CloseHandle(err_write);
  if (null != INVALID_HANDLE_VALUE) CloseHandle(null);
  if (!started) {
    if (out_read) CloseHandle(out_read);
    CloseHandle(err_read);
    return;
  }
  CloseHandle(pi.hThread);
  process_ = to_intptr(pi.hProcess);
  pid_ = pi.dwProcessId;
  out_ = out_read ? to_intptr(out_read) : -1;
  err_ = to_intptr(err_read);
}

running_tool::~running_tool() {
  if (process_ != -1 && !reaped_) {
    TerminateProcess(handle_of(process_), 1);
    WaitForSingleObject(handle_of(process_), INFINITE);
  }
  if (process_ != -1) CloseHandle(handle_of(process_));
  if (out_ != -1) CloseHandle(handle_of(out_));
  if (err_ != -1) CloseHandle(handle_of(err_));
}

bool running_tool::send_signal(int event) {
  if (process_ == -1 || reaped_) return false;
  // A control event can only be sent to the console that the sender is attached to.
  FreeConsole();
  bool sent = false;
  if (AttachConsole(pid_)) {
    SetConsoleCtrlHandler(ignore_event, TRUE);
    sent = GenerateConsoleCtrlEvent(static_cast<DWORD>(event), 0) != 0;
    FreeConsole();
    SetConsoleCtrlHandler(ignore_event, FALSE);
  }
  AttachConsole(ATTACH_PARENT_PROCESS);
  return sent;
}

bool running_tool::wait_for_output(int timeout_seconds) {
  if (process_ == -1 || reaped_ || out_ == -1) return false;
  const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(timeout_seconds) * 1000;
  for (;;) {
    DWORD ready = 0;
    // Fails once the program has ended and nothing is left in the pipe.
    if (!PeekNamedPipe(handle_of(out_), nullptr, 0, nullptr, &ready, nullptr)) return false;
    if (ready > 0) return true;
    if (GetTickCount64() >= deadline) return false;
    Sleep(1);
  }
}

run_result running_tool::wait() {
  run_result result;
  if (process_ == -1) {
    result.err = "run_tool: cannot start the program";
    return result;
  }
  reader readers[2] = {{handle_of(out_), &result.out}, {handle_of(err_), &result.err}};
  HANDLE threads[2] = {nullptr, nullptr};
  for (int i = 0; i < 2; ++i)
    if (readers[i].pipe != handle_of(-1))
      threads[i] = CreateThread(nullptr, 0, drain, &readers[i], 0, nullptr);

  const HANDLE process = handle_of(process_);
  if (WaitForSingleObject(process, static_cast<DWORD>(timeout_seconds_) * 1000) == WAIT_TIMEOUT) {
    result.timed_out = true;
    TerminateProcess(process, 1);  // its pipes close, which ends the readers
    WaitForSingleObject(process, INFINITE);
  }
  for (HANDLE t : threads) {
    if (!t) continue;
    WaitForSingleObject(t, INFINITE);
    CloseHandle(t);
  }
  reaped_ = true;
  DWORD code = 0;
  GetExitCodeProcess(process, &code);
  result.exit_status = static_cast<int>(code);
  return result;
}

run_result run_tool(const std::string& program, const std::vector<std::string>& args,
                    const run_options& opts) {
  return running_tool(program, args, opts).wait();
}

}  // namespace cli_test
