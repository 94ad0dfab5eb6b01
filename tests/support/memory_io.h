// The tools' input and output in memory: a LOC file held in a string (whole, with reads
// failing from some offset on, with one read failing, or given a few bytes a read), a sink that collects the
// XML text, a whole conversion between the two, and a whole packing.
#pragma once

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/byte_io.h"
#include "programs/extract/extract.h"
#include "programs/pack/pack.h"

namespace loc_test {

class memory_source : public platform::byte_source {
 public:
  explicit memory_source(std::string bytes) : bytes_(std::move(bytes)) {}
  long long read_at(uint64_t offset, char* buf, size_t n) override {
    if (offset >= bytes_.size()) return 0;
    const size_t k = std::min(n, static_cast<size_t>(bytes_.size() - offset));
    std::memcpy(buf, bytes_.data() + offset, k);
    return static_cast<long long>(k);
  }

 private:
  std::string bytes_;
};

// A source whose reads fail from some offset on, as a damaged disk's would.
class failing_from : public platform::byte_source {
 public:
  failing_from(std::string bytes, uint64_t bad) : good_(std::move(bytes)), bad_(bad) {}
  long long read_at(uint64_t offset, char* buf, size_t n) override {
    if (offset >= bad_) return -1;
    return good_.read_at(offset, buf, std::min<uint64_t>(n, bad_ - offset));
  }

 private:
  memory_source good_;
  uint64_t bad_;
};

// A source of which one read fails, the `bad`-th (counting from 1; 0: none), and every
// other read gives the bytes, as a disk's read may fail once and succeed when tried again.
// It counts the reads it is asked for, so that a run without a failure tells how many
// reads there are to fail.
class failing_once : public platform::byte_source {
 public:
  failing_once(std::string bytes, int bad) : good_(std::move(bytes)), bad_(bad) {}
  long long read_at(uint64_t offset, char* buf, size_t n) override {
    if (++reads == bad_) return -1;
    return good_.read_at(offset, buf, n);
  }
  int reads = 0;

 private:
  memory_source good_;
  int bad_;
};

// A source that gives at most `most` bytes a read, as a file system may (one of user space
// with direct I/O does), though more are there.
class short_reads : public platform::byte_source {
 public:
  short_reads(std::string bytes, size_t most) : whole_(std::move(bytes)), most_(most) {}
  long long read_at(uint64_t offset, char* buf, size_t n) override {
    return whole_.read_at(offset, buf, std::min(n, most_));
  }

 private:
  memory_source whole_;
  size_t most_;
};

class string_sink : public platform::byte_sink {
 public:
  bool write(const char* data, size_t n) override {
    ++writes;
    text.append(data, n);
    return true;
  }
  std::string text;
  int writes = 0;
};

// What convert() made of a LOC file held in memory: its outcome, the text written and the
// number of blocks it was handed in.
struct converted {
  outcome result;
  std::string text;
  int writes;
};

inline converted convert_bytes(const std::string& file) {
  memory_source in(file);
  string_sink out;
  const outcome result = convert(in, out);
  return {result, std::move(out.text), out.writes};
}

// What pack_in_memory() made of a LOC file and an XML held in memory: its result and, on
// success, the new file's bytes.
struct packed {
  pack_result result;
  std::string bytes;
};

inline packed pack(const std::string& loc, const std::string& xml, text_placer place = loc::place_texts) {
  new_file out;
  out.file.assign(loc.begin(), loc.end());
  std::unique_ptr<char[]> data(new char[xml.size() + 1]);
  std::memcpy(data.get(), xml.data(), xml.size());
  packed p{pack_in_memory(out, std::move(data), xml.size(), place), {}};
  p.bytes.assign(out.file.begin(), out.file.end());
  p.bytes += out.tail.whole(out.changes.bytes);
  return p;
}

// Lines joined as the output file stores them: each ended by CR LF.
inline std::string crlf_lines(std::initializer_list<std::string> lines) {
  std::string s;
  for (const std::string& line : lines) s += line + "\r\n";
  return s;
}

}  // namespace loc_test
