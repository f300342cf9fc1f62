// The file list of a drop (text/uri-list) as local paths. Pure: no
// connection to the X server is needed, so it is tested on its own.
#include "platform/private/x11_uri_list.h"

#include <cstring>

namespace platform {

namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool equal_ignoring_case(const std::string& a, const char* b) {
  size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i) {
    char c = a[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != b[i]) return false;
  }
  return true;
}

}  // namespace

std::vector<std::string> paths_from_uri_list(const std::string& text) {
  std::vector<std::string> paths;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    std::string path = local_path_from_uri(line);
    if (!path.empty()) paths.push_back(std::move(path));
  }
  return paths;
}

std::string local_path_from_uri(const std::string& uri) {
  const size_t colon = uri.find(':');
  if (colon == std::string::npos || !equal_ignoring_case(uri.substr(0, colon), "file"))
    return std::string();
  std::string rest = uri.substr(colon + 1);
  if (rest.rfind("//", 0) == 0) {
    const size_t slash = rest.find('/', 2);
    if (slash == std::string::npos) return std::string();
    const std::string host = rest.substr(2, slash - 2);
    if (!host.empty() && !equal_ignoring_case(host, "localhost")) return std::string();
    rest = rest.substr(slash);
  }
  if (rest.empty() || rest[0] != '/') return std::string();
  // A path cannot hold a NUL byte, raw or escaped: such a URI names no file.
  if (rest.find('\0') != std::string::npos) return std::string();
  std::string path;
  path.reserve(rest.size());
  for (size_t i = 0; i < rest.size(); ++i) {
    const char c = rest[i];
    if (c == '%' && i + 2 < rest.size() && hex_digit(rest[i + 1]) >= 0 &&
        hex_digit(rest[i + 2]) >= 0) {
      const char byte = static_cast<char>(hex_digit(rest[i + 1]) * 16 + hex_digit(rest[i + 2]));
      if (byte == '\0') return std::string();
      path += byte;
      i += 2;
    } else {
      // A '%' without two hex digits cannot be an escape: the source meant
      // the character itself.
      path += c;
    }
  }
  return path;
}

}  // namespace platform
