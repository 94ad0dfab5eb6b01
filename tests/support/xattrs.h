// The extended attributes of a file as the tests compare them (Linux only).
#pragma once

#include <sys/types.h>
#include <sys/xattr.h>

#include <map>
#include <string>

namespace loc_test {

// Every extended attribute of `path` itself (a link is not followed), ACLs included, by
// name; one that the test may list but not read shows as "(unreadable)".
inline std::map<std::string, std::string> xattrs_of(const std::string& path) {
  std::map<std::string, std::string> attrs;
  std::string names(65536, '\0');
  const ssize_t n = llistxattr(path.c_str(), &names[0], names.size());
  for (size_t at = 0; n > 0 && at < static_cast<size_t>(n);) {
    const std::string name(names.c_str() + at);
    at += name.size() + 1;
    std::string value(65536, '\0');
    const ssize_t got = lgetxattr(path.c_str(), name.c_str(), &value[0], value.size());
    attrs[name] = got < 0 ? "(unreadable)" : value.substr(0, static_cast<size_t>(got));
  }
  return attrs;
}

}  // namespace loc_test
