/*
 * Stores, removes and serves players' pictures. The file lies in the avatars directory under a
 * random name, and the player's row holds just that name. Upload writes the new file before it
 * switches the row and deletes the old file last, so a failed write leaves the previous picture in
 * use. Upload and Remove hold the Db lock throughout, which keeps two changes to the same player
 * from mixing up which file is the old one.
 */
#include <filesystem>
#include <fstream>

#include "server/account/account.h"
#include "server/core/auth.h"
#include "server/core/log.h"
#include "server/core/static_files.h"

namespace devserver::account {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

fs::path AvatarDir(const Options& opts) {
    return fs::path(opts.dataDir) / "avatars";
}

// The picture's type by its first bytes; the client's file name and content type are not trusted.
const char* ImageExtension(std::string_view data) {
    static constexpr std::string_view kPng = "\x89PNG\r\n\x1a\n";
    static constexpr std::string_view kJpeg = "\xFF\xD8\xFF";
    // substr clips to the data's length, so a file shorter than the signature compares unequal
    // instead of being read past its end.
    if (data.substr(0, kPng.size()) == kPng) return ".png";
    if (data.substr(0, kJpeg.size()) == kJpeg) return ".jpg";
    return nullptr;
}

// Does nothing for a player who had no picture. The error code overload keeps a file that is
// already missing or locked from failing a request whose row is already updated.
void RemoveFile(const Options& opts, const std::string& name) {
    if (name.empty()) return;
    if (auto path = SafeJoin(AvatarDir(opts), name)) {
        std::error_code ec;
        fs::remove(*path, ec);
    }
}

// Sends the 403 itself, so a caller simply returns on false.
bool MayEdit(Call& call, int64_t playerId) {
    if (call.UserId() == playerId || call.IsAdmin()) return true;
    call.Error(403, "Можно менять только свой профиль");
    return false;
}

std::string CurrentAvatar(Db& db, int64_t playerId) {
    auto st = db.Prepare("SELECT COALESCE(avatar_path, '') FROM players WHERE id = ?1");
    st.Bind(1, playerId);
    return st.Step() ? st.Text(0) : std::string();
}

void Upload(Call& call) {
    auto id = call.PathId(1);
    if (!id) return;
    if (!MayEdit(call, *id)) return;
    if (!call.req.is_multipart_form_data() || !call.req.has_file("file")) {
        return call.Error(400, "Нужен файл в поле «file»");
    }
    const auto file = call.req.get_file_value("file");
    if (file.content.empty()) return call.Error(400, "Пустой файл");
    if (file.content.size() > kMaxUploadBytes) return call.Error(413, "Файл слишком большой");
    const char* ext = ImageExtension(file.content);
    if (!ext) return call.Error(415, "Нужна картинка PNG или JPEG");

    auto lock = call.db.Lock();
    if (!PlayerRecord(call.db, *id)) return call.Error(404, "Игрок не найден");
    // The name must fit the pattern of the picture route, 32 lowercase hex digits and .png or
    // .jpg, or the stored file could not be fetched. A new name per upload also gives the picture
    // a new URL, so a cached old one is not shown in its place.
    const std::string name = auth::RandomHex(16) + ext;
    std::error_code ec;
    fs::create_directories(AvatarDir(call.opts), ec);
    const fs::path target = AvatarDir(call.opts) / name;
    {
        std::ofstream out(target, std::ios::binary | std::ios::trunc);
        out.write(file.content.data(), static_cast<std::streamsize>(file.content.size()));
        if (!out) {
            LogError("avatar could not be written");
            return call.Error(500, "Не удалось сохранить файл");
        }
    }
    // Read before the update, which overwrites the one place where the old name is kept.
    const std::string previous = CurrentAvatar(call.db, *id);
    call.db.Prepare("UPDATE players SET avatar_path = ?2 WHERE id = ?1")
        .Bind(1, *id)
        .Bind(2, name)
        .Run();
    RemoveFile(call.opts, previous);
    // Dereferenced without a test because the player was found above and the lock has been held
    // since.
    call.Json(200, *PlayerRecord(call.db, *id));
}

void Remove(Call& call) {
    auto id = call.PathId(1);
    if (!id) return;
    if (!MayEdit(call, *id)) return;
    auto lock = call.db.Lock();
    if (!PlayerRecord(call.db, *id)) return call.Error(404, "Игрок не найден");
    const std::string previous = CurrentAvatar(call.db, *id);
    call.db.Prepare("UPDATE players SET avatar_path = NULL WHERE id = ?1").Bind(1, *id).Run();
    RemoveFile(call.opts, previous);
    call.Json(200, *PlayerRecord(call.db, *id));
}

void Picture(Call& call) {
    auto path = SafeJoin(AvatarDir(call.opts), call.req.matches[1].str());
    if (!path) return call.Error(404, "Not found");
    // The file goes straight into the response rather than through call.Json, so the call has to
    // be marked as answered by hand.
    ServeFile(call.res, *path);
    call.MarkAnswered();
}

}  // namespace

void RegisterAvatarRoutes(Api& api) {
    api.Post(R"(/players/(\d+)/avatar)", Upload, Access::User);
    api.Delete(R"(/players/(\d+)/avatar)", Remove, Access::User);
    // The inner group is non-capturing, so match 1 is the whole file name. The pattern admits no
    // slashes or other names, even before SafeJoin looks at it.
    api.Get(R"(/avatars/([0-9a-f]{32}\.(?:png|jpg)))", Picture, Access::Public);
}

}  // namespace devserver::account
