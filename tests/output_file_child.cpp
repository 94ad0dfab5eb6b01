// A program for the Windows output-file tests, which end it from outside while its output
// file is open: it opens the output named by its second argument and writes to it, never
// committing it. Then, as its first argument says, it says "ready" on standard output and
// waits to be ended ("wait"), or ends itself at once with ExitProcess ("exit"), which runs
// no destructor. With "commit" it is the tool's run instead, from the start of the process
// to its end: it commits the output, says "committed" and waits for a console control
// event, then for half a second more, in which the tool's own handler acts on it; then it
// says "done" ("no event" if none came) and ends with status 0.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cwchar>
#include <string>

#include "platform/platform.h"

namespace {

HANDLE event_seen = nullptr;

// Runs before the tool's handler, which was set earlier, and passes the event on to it.
BOOL WINAPI note_event(DWORD) {
  SetEvent(event_seen);
  return FALSE;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) return 2;
  const bool commit = std::wcscmp(argv[1], L"commit") == 0;
  if (commit) platform::prepare_process();
  platform::output_file out;
  if (!out.open(platform::path_from_arg(argv[2]))) return 1;
  const std::string text(1 << 20, 'x');
  if (!out.write(text.data(), text.size())) return 1;
  if (commit) {
    if (!out.commit()) return 1;
    event_seen = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    SetConsoleCtrlHandler(note_event, TRUE);
    platform::console_line("committed");
    const bool seen = WaitForSingleObject(event_seen, 20000) == WAIT_OBJECT_0;
    Sleep(500);
    platform::console_line(seen ? "done" : "no event");
    return platform::end_run(0);
  }
  if (std::wcscmp(argv[1], L"exit") == 0) ExitProcess(3);
  platform::console_line("ready");
  Sleep(INFINITE);
  return 0;
}
