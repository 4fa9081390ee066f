/*
 * Builds log text in the invariant culture and reads the AR session state, so that the scene
 * controller's files share one number format and one tracking test.
 */
#pragma once

// Log-line helpers shared by the camera scene controller's files.

#include <string>
#include <string_view>

#include "engine/ar/ar_session.h"
#include "engine/runtime/format.h"
#include "engine/runtime/math.h"
#include "game/spirits/spirit_records.h"

namespace Vyr::AR::SceneFormat {

using Core::ZoneInfo;
using engine::ARSession;
using engine::ARSessionState;
using engine::Culture;
using engine::Format;
using engine::Vector3;

template <class... A>
inline std::string F(std::string_view f, const A&... a) {
    // The invariant culture keeps the decimal point whatever the device locale: P turns (1.5, 0,
    // -2) into "(1.50, 0.00, -2.00)".
    return Format(Culture::Invariant(), f, a...);
}
inline std::string P(Vector3 p) {
    return F("({0:F2}, {1:F2}, {2:F2})", p.x, p.y, p.z);
}
inline bool Tracking() {
    return ARSession::state() == ARSessionState::SessionTracking;
}
inline std::string Mode(const ZoneInfo& z) {
    return z.PlacementMode;
}
inline constexpr const char* kSpawnLog = "spawn_debug.log";

}  // namespace Vyr::AR::SceneFormat
