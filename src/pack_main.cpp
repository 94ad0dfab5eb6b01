// vesk_loc_pack <loc_file> <xml_file> [<output_file>]: puts the edited strings of an
// extracted XML file back into a new copy of the LOC file.
#include <cstdlib>

#include "platform/platform.h"

#ifdef _WIN32
int wmain(int, wchar_t**) {
#else
int main(int, char**) {
#endif
  platform::prepare_process();
  platform::console_line("");
  platform::console_line("Vesk LOC files packer");
  platform::console_line("--------------------------");
  platform::console_line("");
  platform::console_line("Usage: vesk_loc_pack <loc_file> <xml_file> [<output_file>]");
  return platform::end_run(EXIT_FAILURE);
}
