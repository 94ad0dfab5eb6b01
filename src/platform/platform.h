// What the tool needs from the operating system: console lines, the input file, and an
// output file that only replaces the file in place once its whole text has been written.
// One implementation per platform; nothing else in the tool depends on the platform.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/byte_io.h"

namespace platform {

// A command-line argument's characters: UTF-16 on Windows, whose file names are, and bytes
// elsewhere.
#ifdef _WIN32
using arg_char = wchar_t;
#else
using arg_char = char;
#endif

// The argument as the path that input_file and output_file take: the bytes as they are on
// POSIX systems; UTF-8 on Windows (a lone surrogate kept as its three-byte form, so that
// the file of any name is found again).
std::string path_from_arg(const arg_char* arg);

// Makes failed writes into errors the tool reports (no signal for a file-size limit or a
// closed console pipe), and has an interrupted run remove its temporary file.
void prepare_process();

// Writes `text`, which holds no line end, and a line end (CR LF) to standard output at once.
void console_line(std::string_view text);

// Called once, after the run's last console line, with its exit status; returns that
// status. On Windows, a run that owns its console (started from Explorer, whose console
// window would close at once) then writes an empty line and "Press any key to close this
// window." and waits for a key, for 60 seconds at most; a console control event during the
// wait ends the process with this same status. Elsewhere it does nothing.
int end_run(int status);

// True on Windows when the run owns its console, as one started from Explorer does (by a
// drop or a double-click): end_run() will ask for a key. False elsewhere.
bool console_of_its_own();

// Hands back to the system the memory that freed blocks of the heap still hold, so that a
// large structure freed mid-run (the packer's parsed XML) no longer counts towards the
// process's memory. Costs a pass over the heap's free lists.
void return_freed_memory();

// Asks the system to back the n bytes at p, a large buffer not yet written, with huge pages
// where it can, so that filling it takes a few faults instead of one for every 4 KiB.
void prefer_huge_pages(void* p, std::size_t n);

class input_file : public byte_source {
 public:
  input_file();
  input_file(const input_file&) = delete;
  input_file& operator=(const input_file&) = delete;
  ~input_file() override;

  // Opens `path` for reading; false if it cannot be opened or is not a regular file
  // (a folder, a FIFO, a device), or (on Linux) its path passes through a link that the
  // rule of shared folders refuses.
  bool open(const std::string& path);
  long long read_at(uint64_t offset, char* buf, size_t n) override;
  // The file's size in bytes as the system gives it now, or -1 if it cannot say.
  long long size();
  // Closes the file once the whole tree has been read from it, before the output is moved
  // in place: Windows replaces no file that is open, and the output's name may be another
  // name (a hard link) of the input.
  void close();

 private:
  friend class output_file;  // which must know the input, so as never to write over it
  // What the system's implementation keeps of the open file; defined in its own file.
  struct state;
  std::unique_ptr<state> state_;
};

// The output is written into a temporary file beside `path`, which commit() moves over
// `path`. Until then an existing file at `path` stays as it was; a file that is never
// committed is removed, also when the run is interrupted.
class output_file : public byte_sink {
 public:
  output_file();
  output_file(const output_file&) = delete;
  output_file& operator=(const output_file&) = delete;
  ~output_file() override;

  // What becomes of a file that is at `path` already: it is replaced at commit, or it is
  // never replaced, when it holds work that the output would lose.
  enum class if_exists { replace, refuse };

  // False if `path` is a folder, an existing file there cannot be written or could not be
  // replaced, the move would put the output in the place of `input` or `other_input` (open
  // files, if given), the temporary file cannot be created, or (on Linux) the path passes
  // through a link that the rule of shared folders refuses; with if_exists::refuse, also
  // if anything is at `path` (found_existing() then says so where that is a file).
  bool open(const std::string& path, const input_file* input = nullptr,
            const input_file* other_input = nullptr, if_exists existing = if_exists::replace);
  bool write(const char* data, size_t n) override;
  // Closes the temporary file and moves it over `path`, with the permissions of the file
  // it replaces, and on POSIX systems its extended attributes (or those of a new file). With
  // if_exists::refuse the move never replaces a file: one that has appeared at `path` since
  // open() fails the commit (and found_existing() says so). False, with the temporary file
  // removed, if any step fails.
  bool commit();
  // After open() or commit() failed with if_exists::refuse: whether it was because a file
  // was at `path`.
  bool found_existing() const;

 private:
  void discard();

  // The temporary file, the output's name and what the file in place keeps of the one it
  // replaces, as the system's implementation holds them; defined in its own file.
  struct state;
  std::unique_ptr<state> state_;
};

// True when the system says that no file is at `path` (nor where its links lead): the name
// is not there. False when anything is there, and when the system cannot tell.
bool nothing_at(const std::string& path);

}  // namespace platform
