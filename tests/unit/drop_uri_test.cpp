// Local paths from the URIs of a dropped file list.
#include <gtest/gtest.h>

#include "platform/private/x11_uri_list.h"

namespace {

struct uri_case {
  const char* uri;
  const char* path;  // "" when the URI names no local file
};

const uri_case cases[] = {
    {"file:///home/anna/Zinsen.txt", "/home/anna/Zinsen.txt"},
    {"file:///tmp/a%20b.txt", "/tmp/a b.txt"},
    {"file:///tmp/Zins%C3%A4tze", "/tmp/Zins\xC3\xA4tze"},
    {"file:///tmp/Zins%c3%a4tze", "/tmp/Zins\xC3\xA4tze"},
    {"file://localhost/srv/x%2Fy", "/srv/x/y"},
    {"file://LOCALHOST/srv/x", "/srv/x"},
    {"FILE:///srv/x", "/srv/x"},
    {"file:/srv/one-slash", "/srv/one-slash"},
    {"file:///", "/"},
    // A '%' that is no escape stays itself.
    {"file:///tmp/100%", "/tmp/100%"},
    {"file:///tmp/50%zz", "/tmp/50%zz"},
    {"file:///tmp/%4", "/tmp/%4"},
    // A NUL byte cannot be part of a path.
    {"file:///tmp/a%00b", ""},
    {"file://fileserver/share/x", ""},
    {"file://localhost", ""},
    {"file:relative/x", ""},
    {"http://example.org/x.txt", ""},
    {"/tmp/plain-path", ""},
    {"", ""},
};

TEST(drop_uri, local_paths_from_file_uris) {
  for (const auto& c : cases)
    EXPECT_EQ(platform::local_path_from_uri(c.uri), c.path) << "uri: " << c.uri;
}

// A NUL byte, escaped or raw, anywhere in the path: the item names no file.
TEST(drop_uri, a_nul_byte_names_no_file) {
  using namespace std::string_literals;
  for (const std::string& uri : {"file:///N%00%00"s, "file:///N\0\0"s, "file:///tmp/a\0b"s,
                                 "file://localhost/\0"s, "file:///%00"s})
    EXPECT_EQ(platform::local_path_from_uri(uri), "") << "uri of " << uri.size() << " bytes";
}

}  // namespace
