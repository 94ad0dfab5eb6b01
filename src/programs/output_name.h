// The names of the files the programs write beside their inputs, when no output is given.
#pragma once

#include <string>
#include <string_view>

// The input path with the first "." of its file name (the part after the last "/" or "\",
// both taken as separators on every platform) replaced by "_", then ".xml" appended:
// english.loc gives english_loc.xml, data\english.loc gives data\english_loc.xml,
// ..\english.loc gives ..\english_loc.xml, a.b.loc gives a_b.loc.xml, english gives
// english.xml. The output thus lands beside the input.
std::string output_name(std::string_view input_path);

// The packer's new LOC file: the LOC file's path with ".new" appended.
std::string packed_name(std::string_view loc_path);

// The PO writer's template, the LOC file's path with ".pot" appended, and its PO file, the
// translated LOC file's path with ".po" appended.
std::string template_name(std::string_view loc_path);
std::string po_name(std::string_view translated_path);
