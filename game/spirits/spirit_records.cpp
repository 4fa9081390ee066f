/*
 * Turns parsed JSON objects into plain spirit, zone and interaction records, one key at a time
 * through the LenientField readers. The spirit and interaction records keep a missing text apart
 * from an empty one, while the zone record folds both into an empty string.
 */
#include "game/spirits/spirit_records.h"

#include "engine/runtime/text.h"
#include "game/core/json_record.h"
#include "game/core/json_utils.h"

namespace Vyr::Core {

// Nothing is rejected here: an object without an id still gives a record, with Id 0, the same
// value searches use for "not found".
SpiritInfo SpiritInfo::FromJson(const JsonObject& obj) {
    using namespace LenientField;
    SpiritInfo s;
    s.Id = Long(obj, "id");
    s.Name = Text(obj, "name");
    s.Type = Text(obj, "type");
    s.Description = Text(obj, "description");
    s.Location = Text(obj, "location");
    s.State = Text(obj, "state");
    s.Story = Text(obj, "story");
    s.PhotoUrl = Text(obj, "photoUrl");
    // The reader yields a double; the record stores float, so digits beyond float precision are
    // lost.
    s.HeightMeters = static_cast<float>(Double(obj, "heightMeters"));
    s.Opacity = static_cast<float>(Double(obj, "opacity"));
    s.GlowColor = Text(obj, "glowColor");
    s.GlowIntensity = static_cast<float>(Double(obj, "glowIntensity"));
    s.ModelBundleUrl = Text(obj, "modelBundleUrl");
    s.ModelHash = Text(obj, "modelHash");
    s.ModelPrefabName = Text(obj, "modelPrefabName");
    return s;
}

bool ZoneInfo::PlacesAtPlayer() const {
    // "Player" and "PLAYER" both become "player" and match. Any other non-empty text gives false,
    // so an unknown mode means placement at the geo point.
    return PlacementMode.empty() || engine::text::ToLowerInvariant(PlacementMode) == "player";
}

ZoneInfo ZoneInfo::FromJson(const JsonObject& obj) {
    using namespace LenientField;
    ZoneInfo z;
    z.Id = Long(obj, "id");
    z.SpiritId = Long(obj, "spiritId");
    z.SpiritName = Text(obj, "spiritName").value_or("");
    z.Latitude = Double(obj, "latitude");
    z.Longitude = Double(obj, "longitude");
    z.Radius = Int(obj, "radius");
    z.TriggerObject = Text(obj, "triggerObject").value_or("");
    z.SpiritState = Text(obj, "spiritState").value_or("");
    // A missing key becomes an empty mode, which PlacesAtPlayer counts as placement at the player.
    z.PlacementMode = Text(obj, "placementMode").value_or("");
    z.HeightOffset = Double(obj, "heightOffset");
    return z;
}

InteractionInfo InteractionInfo::FromJson(const JsonObject& obj) {
    using namespace LenientField;
    InteractionInfo i;
    i.Id = Long(obj, "id");
    i.SpiritName = Text(obj, "spiritName");
    i.Type = Text(obj, "type");
    // Kept as text, not parsed, so a malformed time does not cost the record.
    i.CreatedAt = Text(obj, "createdAt");
    return i;
}

}  // namespace Vyr::Core
