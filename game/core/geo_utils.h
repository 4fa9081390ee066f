#pragma once

// The game names the engine's geodesy under its own namespaces.
#include "engine/runtime/geo_utils.h"

namespace Vyr::Geo {
using engine::GeoUtils;
}

namespace Vyr::Core {
using engine::GeoUtils;
}
