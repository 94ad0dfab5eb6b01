// How a run of any of the three programs ends, and what the console says of it: one list of
// outcomes, each with its line, so that a failure the programs share is told alike by all.
#pragma once

#include <string>
#include <string_view>

enum class outcome {
  success,
  cannot_open_input,  // an input file, either of two
  cannot_open_output,
  cannot_read_input,          // a read of an input failed in the system (an I/O error)
  unknown_format,             // not a LOC file, or a truncated or inconsistent one
  two_loc_files,              // the packer: both files given start with the magic, no XML or PO file
  two_xml_files,              // the packer: both files given are XML files, no LOC file
  xml_as_output,              // the packer: the output given is an existing XML file, which would be lost
  po_as_output,               // the packer: the output given is an existing PO file, which would be lost
  refused,                    // the packer: the XML or PO file does not match the LOC file, or a change
                              // cannot be made
  internal_error,             // the packer: the new file does not read back as the changes say
  translated_unknown_format,  // the PO writer: the translated file is not a LOC file
  po_exists,                  // the PO writer pairing two files: a file is at the PO file's name, which
                              // may hold a translator's work and is never replaced
  cannot_write_output,
  out_of_memory,
};

// The line that ends a run with `o`, a failure that the programs share; null for success,
// refused and po_exists, whose lines are each program's own.
const char* outcome_line(outcome o);

// The line that ends a pairing run with outcome::po_exists, for the PO file at `po_path`,
// which it names without its folders ("/" and "\" both taken as separators, as when the
// name is derived).
std::string po_exists_line(std::string_view po_path);

// The banner, "<title>" between empty lines and over a rule, that starts every run.
void print_banner(const char* title);

// Whether the run was given from `least` to `most` paths (argc counts the program too);
// if not, prints the usage or "Too many arguments!".
bool arguments_fit(int argc, int least, int most, const char* usage);

// The process's exit status for `o`, after the Windows program's wait for a key.
int end_run(outcome o);
