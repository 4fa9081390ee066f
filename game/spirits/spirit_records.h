#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "game/core/json_record.h"  // LenientField

namespace Vyr::Core {

class JsonObject;

// One spirit of the catalogue, copied by value. A missing key leaves a text field without text
// (none) and a number at 0; Id 0 stands for "no spirit" wherever a list is searched.
struct SpiritInfo {
    std::int64_t Id = 0;
    std::optional<std::string> Name;
    // "good", "evil", "group", "mysterious", "neutral" in any case: the voice style.
    std::optional<std::string> Type;
    std::optional<std::string> Description;
    std::optional<std::string> Location;
    std::optional<std::string> State;
    std::optional<std::string> Story;
    // Portrait address, absolute or relative to the server URL.
    std::optional<std::string> PhotoUrl;
    float HeightMeters = 0;
    float Opacity = 0;
    // "#" and hex digits.
    std::optional<std::string> GlowColor;
    float GlowIntensity = 0;
    std::optional<std::string> ModelBundleUrl;
    std::optional<std::string> ModelHash;
    std::optional<std::string> ModelPrefabName;

    // Reads every field on its own: a value that cannot be converted gives that field's default
    // and the rest of the record is kept.
    static SpiritInfo FromJson(const JsonObject& obj);

    bool operator==(const SpiritInfo&) const = default;
};

// One spirit zone. Filled from the backend's zone lists; equal when every field is equal.
struct ZoneInfo {
    std::int64_t Id = 0;
    std::int64_t SpiritId = 0;
    std::string SpiritName;
    double Latitude = 0;
    double Longitude = 0;
    // Whole metres.
    std::int32_t Radius = 0;
    std::string TriggerObject;
    // The player's standing; "CAUGHT" and "FRIEND" are not placed in the camera view.
    std::string SpiritState;
    // "PLAYER" (or empty): relative to the player; anything else: at the zone's geo point.
    std::string PlacementMode;
    // Metres; in geo-point placement the model's height in the local frame.
    double HeightOffset = 0;

    // True for an empty mode or "PLAYER" in any letter case.
    bool PlacesAtPlayer() const;

    // Every key of the zone record, each field on its own as SpiritInfo reads them; a missing
    // text stays empty.
    static ZoneInfo FromJson(const JsonObject& obj);

    bool operator==(const ZoneInfo&) const = default;
};

// One past interaction.
struct InteractionInfo {
    std::int64_t Id = 0;
    std::optional<std::string> SpiritName;
    std::optional<std::string> Type;
    // ISO-8601 as the backend sends it.
    std::optional<std::string> CreatedAt;

    static InteractionInfo FromJson(const JsonObject& obj);
};

}  // namespace Vyr::Core
