/*
 * Builds sprites from PNG bytes and an optional JSON sidecar that sets border, pivot and scale.
 * LoadSprite registers LoadFromFile with Resources on its first call; the loader looks for the
 * sidecar beside the image and hands both to SpriteFromBytes, which decodes the texture, wraps it
 * in a full-size sprite and applies the sidecar last. An undecodable image gives no sprite, while
 * a bad sidecar costs only its own settings.
 */
#include "engine/render/sprite.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <nlohmann/json.hpp>

#include "engine/resources/resources.h"
#include "engine/runtime/log.h"
#include "engine/runtime/text.h"

namespace engine::render {
namespace {

// A JSON number that is finite as a float too: 1e39 would become infinity when narrowed.
bool ReadFloat(const nlohmann::json& j, float& out) {
    if (!j.is_number()) return false;
    const double v = j.get<double>();
    if (!std::isfinite(v) || std::fabs(v) > std::numeric_limits<float>::max()) return false;
    out = static_cast<float>(v);
    return true;
}

// The array length must match exactly. A failure part way leaves earlier elements of `out`
// written, so callers read into a scratch array.
bool ReadNumbers(const nlohmann::json& j, std::size_t count, float* out) {
    if (!j.is_array() || j.size() != count) return false;
    for (std::size_t i = 0; i < count; ++i)
        if (!ReadFloat(j[i], out[i])) return false;
    return true;
}

// Applies the sidecar's fields; false (sprite left as it was) when any field is unusable.
bool ApplySidecar(Sprite& sprite, std::string_view text) {
    if (engine::text::JsonNestsTooDeep(text)) return false;
    nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return false;
    // Fields go into a copy, so a bad pivot after a good border still leaves `sprite` untouched.
    Sprite s = sprite;
    if (auto it = j.find("border"); it != j.end()) {
        float b[4];
        if (!ReadNumbers(*it, 4, b)) return false;
        for (float v : b)
            if (v < 0) return false;
        // Opposite borders may meet but not overlap: in a region 64 pixels wide, left 32 and right
        // 32 pass, while 40 and 30 make 70 and fail.
        if (b[0] + b[2] > s.rect.width || b[1] + b[3] > s.rect.height) return false;
        s.border = SpriteBorder{b[0], b[1], b[2], b[3]};
    }
    if (auto it = j.find("pivot"); it != j.end()) {
        float p[2];
        if (!ReadNumbers(*it, 2, p)) return false;
        s.pivot = Vector2{p[0], p[1]};
    }
    if (auto it = j.find("pixelsPerUnit"); it != j.end()) {
        float ppu = 0;
        if (!ReadFloat(*it, ppu) || ppu <= 0) return false;
        s.pixelsPerUnit = ppu;
    }
    sprite = std::move(s);
    return true;
}

std::shared_ptr<Sprite> LoadFromFile(const std::string& png, const std::filesystem::path& file) {
    std::string sidecar;
    const auto sidecarFile = file.parent_path() / (file.stem().string() + ".sprite.json");
    std::error_code ec;
    // With the error code a failed lookup does not throw; it counts as having no sidecar.
    if (std::filesystem::is_regular_file(sidecarFile, ec)) {
        std::ifstream in(sidecarFile, std::ios::binary);
        sidecar.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    auto sprite = SpriteFromBytes(png, sidecar, file.stem().string());
    if (!sprite) Log::Warning("[Sprite] cannot decode " + file.string());
    return sprite;
}

}  // namespace

std::shared_ptr<Sprite> Sprite::Create(std::shared_ptr<Texture2D> texture, SpriteBorder border,
                                       std::string name) {
    if (!texture) return nullptr;
    auto s = std::make_shared<Sprite>();
    // The size has to be read before the texture pointer is moved away below.
    s->rect =
        Rect{0, 0, static_cast<float>(texture->width()), static_cast<float>(texture->height())};
    s->texture = std::move(texture);
    s->border = border;
    s->name = std::move(name);
    return s;
}

std::shared_ptr<Sprite> SpriteFromBytes(std::string_view png, std::string_view sidecar,
                                        std::string name) {
    auto texture = Texture2D::FromPng(png);
    if (!texture) return nullptr;
    texture->name = name;
    auto sprite = Sprite::Create(std::move(texture), {}, std::move(name));
    // Empty text means there is no sidecar and gives no warning. The sprite then keeps its
    // defaults, as it does when the sidecar is rejected.
    if (!sidecar.empty() && !ApplySidecar(*sprite, sidecar))
        Log::Warning("[Sprite] ignoring unusable sidecar of " + sprite->name);
    return sprite;
}

void RegisterSpriteLoader() {
    Resources::RegisterLoader<Sprite>({".png"}, LoadFromFile);
}

std::shared_ptr<Sprite> LoadSprite(std::string_view path) {
    // The static initialiser runs once, so later calls go straight to the load.
    static const bool registered = (RegisterSpriteLoader(), true);
    (void)registered;
    return Resources::Load<Sprite>(path);
}

}  // namespace engine::render
