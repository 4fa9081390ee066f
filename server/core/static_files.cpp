/*
 * Serves files from two folder trees over GET. The path captured from the URL is first checked and
 * resolved below the tree's root, then the file is read whole into memory and sent with a type
 * chosen by its extension. A refused path and a missing file get the same 404 answer, so a client
 * cannot tell them apart.
 */
#include "server/core/static_files.h"

#include <fstream>
#include <iterator>

namespace devserver {

namespace fs = std::filesystem;

namespace {

void NotFound(httplib::Response& res) {
    res.status = 404;
    res.set_content("{\"error\":\"Not found\",\"message\":\"Not found\"}", "application/json");
}

// Compares whole components, not characters, so /data/tiles-old does not count as being within
// /data/tiles. Both paths must already be canonical; the root itself counts as within.
bool IsWithin(const fs::path& root, const fs::path& candidate) {
    auto r = root.begin();
    auto c = candidate.begin();
    for (; r != root.end(); ++r, ++c) {
        if (c == candidate.end() || *r != *c) return false;
    }
    return true;
}

}  // namespace

std::optional<fs::path> SafeJoin(const fs::path& root, std::string_view relative) {
    if (relative.empty() || relative.front() == '/') return std::nullopt;
    if (relative.find('\\') != std::string_view::npos ||
        relative.find('\0') != std::string_view::npos) {
        return std::nullopt;
    }
    size_t start = 0;
    // The bound is inclusive so that a trailing slash is caught: for "a/" the second round starts
    // at 2, equal to the size, and finds an empty component.
    while (start <= relative.size()) {
        size_t end = relative.find('/', start);
        if (end == std::string_view::npos) end = relative.size();
        std::string_view part = relative.substr(start, end - start);
        if (part.empty() || part.front() == '.') return std::nullopt;
        start = end + 1;
    }
    std::error_code ec;
    // canonical fails when the root does not exist, and then nothing resolves.
    fs::path base = fs::canonical(root, ec);
    if (ec) return std::nullopt;
    // Symlinks in the existing part are resolved before the containment test, which would
    // otherwise miss a link leading outside. The file itself may be missing; ServeFile answers
    // that with 404.
    fs::path full = fs::weakly_canonical(base / fs::path(std::string(relative)), ec);
    if (ec || !IsWithin(base, full)) return std::nullopt;
    return full;
}

std::string ContentTypeFor(const fs::path& path) {
    std::string ext = path.extension().string();
    for (auto& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ext == ".png") return "image/png";
    if (ext == ".jpg" || ext == ".jpeg") return "image/jpeg";
    if (ext == ".json") return "application/json";
    if (ext == ".glb") return "model/gltf-binary";
    if (ext == ".txt") return "text/plain; charset=utf-8";
    return "application/octet-stream";
}

void ServeFile(httplib::Response& res, const fs::path& path) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) {
        NotFound(res);
        return;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        NotFound(res);
        return;
    }
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The status is left to the router: 206 when it serves a range of the file, else 200.
    res.set_content(data, ContentTypeFor(path));
}

void RegisterStaticTrees(Router& http, const std::string& dataDir) {
    for (const char* tree : {"tiles", "downloads"}) {
        fs::path root = fs::path(dataDir) / tree;
        std::error_code ec;
        // An error here is ignored: without the folder SafeJoin finds no root and requests get
        // 404.
        fs::create_directories(root, ec);
        http.Get(std::string("/") + tree + "/(.+)",
                 [root](const httplib::Request& req, httplib::Response& res) {
                     auto path = SafeJoin(root, req.matches[1].str());
                     if (!path) {
                         NotFound(res);
                         return;
                     }
                     ServeFile(res, *path);
                 });
    }
}

}  // namespace devserver
