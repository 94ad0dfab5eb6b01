/*
 * Builds output paths purely as text, without looking at the disk.
 */
#include "programs/output_name.h"

std::string output_name(std::string_view input_path) {
  std::string name(input_path);
  const size_t sep = name.find_last_of("/\\");
  // Searching after the separator spares dots in folder names: in "data.v1/english" it starts at 8
  // and finds none.
  const size_t dot = name.find('.', sep == std::string::npos ? 0 : sep + 1);
  if (dot != std::string::npos) name[dot] = '_';
  return name + ".xml";
}

std::string packed_name(std::string_view loc_path) { return std::string(loc_path) + ".new"; }

std::string template_name(std::string_view loc_path) { return std::string(loc_path) + ".pot"; }

std::string po_name(std::string_view translated_path) { return std::string(translated_path) + ".po"; }
