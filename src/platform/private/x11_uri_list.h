// The file list that a drop brings (text/uri-list) as local paths.
#pragma once
#include <string>
#include <vector>

namespace platform {

// "file:///a%20b" → "/a b"; empty for URIs that are not local files, and
// for those whose path would hold a NUL byte.
std::string local_path_from_uri(const std::string& uri);

// The local paths of a text/uri-list in its order: lines separated by
// CR LF (a bare LF is taken too), '#' lines are comments, URIs that name
// no local file are left out.
std::vector<std::string> paths_from_uri_list(const std::string& text);

}  // namespace platform
