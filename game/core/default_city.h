#pragma once

namespace Vyr::Core {

// The city centre of Зимогорск: where the simulated location starts and where screens fall back
// to without a fix. The dev server's world is laid out around the same point.
struct DefaultCity {
    static constexpr double Latitude = 56.0100;
    static constexpr double Longitude = 92.8700;
};

}  // namespace Vyr::Core
