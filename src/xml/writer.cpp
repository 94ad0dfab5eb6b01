// The printer's output iterator and the buffer behind it.
#include "xml/writer.h"

#include <memory>

#include "rapidxml_print.hpp"

namespace xml {
namespace {

// Collects the printed characters, storing each LF as CR LF, and hands on full buffers.
class crlf_buffer {
 public:
  explicit crlf_buffer(byte_sink& out) : out_(out), data_(new char[size]), cur_(data_.get()) {}

  void put(char c) {
    if (cur_ > data_.get() + size - 2) flush();
    if (c == '\n') *cur_++ = '\r';
    *cur_++ = c;
  }

  void flush() {
    const size_t n = static_cast<size_t>(cur_ - data_.get());
    if (ok_ && n > 0) ok_ = out_.write(data_.get(), n);
    cur_ = data_.get();
  }

  bool ok() const { return ok_; }

 private:
  static constexpr size_t size = 256 * 1024;
  byte_sink& out_;
  std::unique_ptr<char[]> data_;
  char* cur_;
  bool ok_ = true;
};

// The output iterator that the printer writes through, one character at a time.
class put_iterator {
 public:
  explicit put_iterator(crlf_buffer& buf) : buf_(&buf) {}
  put_iterator& operator*() { return *this; }
  put_iterator& operator=(char c) {
    buf_->put(c);
    return *this;
  }
  put_iterator& operator++() { return *this; }
  put_iterator operator++(int) { return *this; }

 private:
  crlf_buffer* buf_;
};

}  // namespace

bool write_document(const rapidxml::xml_document<>& doc, byte_sink& out) {
  crlf_buffer buf(out);
  rapidxml::print(put_iterator(buf), doc, 0);
  buf.flush();
  return buf.ok();
}

}  // namespace xml
