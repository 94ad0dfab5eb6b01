// Ends at once as a console program stopped by Ctrl+C ends, with the status
// STATUS_CONTROL_C_EXIT: it stands in for the tool where a script's handling of that status
// is tested.
#include <windows.h>

int main() {
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(STATUS_CONTROL_C_EXIT));
  return 0;
}
