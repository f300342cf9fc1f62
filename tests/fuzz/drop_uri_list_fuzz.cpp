// The file list of a drop: whatever a drag source sends, every path taken
// is absolute and holds no NUL byte (the file calls would cut it there and
// open another file), and no more paths come out than lines went in. And
// a path written as a file URI the way a file manager writes it (every
// byte outside the unreserved ones percent-encoded) comes back as itself.
//
// Input: a byte of flags (bit 0: the rest is the path of a round trip; bits
// 1-2 the host: none, "localhost", "LocalHost", an empty one), then the
// text/uri-list or the path.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "platform/private/x11_uri_list.h"

namespace {

bool unreserved(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~' || c == '/';
}

std::string file_uri(const std::string& path, int host) {
  static const char* const hosts[] = {"file:", "file://localhost", "FILE://LocalHost", "file://"};
  // The short form without "//" cannot start a path with "//": that would
  // be a host.
  if ((host & 3) == 0 && path.rfind("//", 0) == 0) host = 3;
  std::string uri = hosts[host & 3];
  for (char c : path) {
    auto b = static_cast<unsigned char>(c);
    if (unreserved(b)) {
      uri += c;
    } else {
      static const char hex[] = "0123456789ABCDEF";
      uri += '%';
      uri += hex[b >> 4];
      uri += hex[b & 15];
    }
  }
  return uri;
}

void check_list(const std::string& list) {
  const std::vector<std::string> paths = platform::paths_from_uri_list(list);
  size_t lines = 0;
  for (char c : list) lines += c == '\n';
  FUZZ_REQUIRE(paths.size() <= lines + 1, "list \"" + fuzz::escaped(list) + "\"");
  for (const std::string& path : paths) {
    auto what = [&] {
      return "list \"" + fuzz::escaped(list) + "\" gave \"" + fuzz::escaped(path) + "\"";
    };
    FUZZ_REQUIRE(!path.empty() && path[0] == '/', what());
    FUZZ_REQUIRE(path.find('\0') == std::string::npos, what());
  }
}

void check_round_trip(const std::string& name, int host) {
  const std::string path = "/" + name;
  const std::string uri = file_uri(path, host);
  const std::string list = "# dropped\r\n" + uri + "\r\n";
  const std::vector<std::string> paths = platform::paths_from_uri_list(list);
  auto what = [&] { return "path \"" + fuzz::escaped(path) + "\" as " + fuzz::escaped(uri); };
  if (path.find('\0') != std::string::npos) {
    FUZZ_REQUIRE(paths.empty(), what());  // no file has such a name
  } else {
    FUZZ_REQUIRE(paths.size() == 1 && paths[0] == path, what());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] & 1)
    check_round_trip(text, data[0] >> 1);
  else
    check_list(text);
  return 0;
}
