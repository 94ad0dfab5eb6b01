// A program for the Windows output-file tests, which end it from outside while its output
// file is open: it opens the output named by its second argument and writes to it, never
// committing it. Then, as its first argument says, it says "ready" on standard output and
// waits to be ended ("wait"), or ends itself at once with ExitProcess ("exit"), which runs
// no destructor.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cwchar>
#include <string>

#include "platform/platform.h"

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) return 2;
  platform::output_file out;
  if (!out.open(platform::path_from_arg(argv[2]))) return 1;
  const std::string text(1 << 20, 'x');
  if (!out.write(text.data(), text.size())) return 1;
  if (std::wcscmp(argv[1], L"exit") == 0) ExitProcess(3);
  platform::console_line("ready");
  Sleep(INFINITE);
  return 0;
}
