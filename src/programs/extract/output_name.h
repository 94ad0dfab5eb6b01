// The name of the XML file written for an input path.
#pragma once

#include <string>
#include <string_view>

// The input path with the first "." of its file name (the part after the last "/" or "\",
// both taken as separators on every platform) replaced by "_", then ".xml" appended:
// english.loc gives english_loc.xml, data\english.loc gives data\english_loc.xml,
// ..\english.loc gives ..\english_loc.xml, a.b.loc gives a_b.loc.xml, english gives
// english.xml. The output thus lands beside the input.
std::string output_name(std::string_view input_path);
