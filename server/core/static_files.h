#pragma once

#include <httplib.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "server/core/http_server.h"

namespace devserver {

// Resolves a relative path below root, or nothing when it could leave root: absolute paths,
// "." / ".." / empty / hidden components, backslashes, NUL, or a symlink pointing outside.
std::optional<std::filesystem::path> SafeJoin(const std::filesystem::path& root,
                                              std::string_view relative);

// Answers with the regular file at path (content type by extension), or 404.
void ServeFile(httplib::Response& res, const std::filesystem::path& path);

std::string ContentTypeFor(const std::filesystem::path& path);

// GET /tiles/... and /downloads/... from the folders of the same names under dataDir; no token.
void RegisterStaticTrees(Router& http, const std::string& dataDir);

}  // namespace devserver
