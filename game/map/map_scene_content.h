#pragma once

namespace Vyr::Map {

class MapScreenUI;

// The city map's scene content: its layer "MapCanvas" with the panel, the tile and marker
// layers, the player marker, the close and locate buttons and the status line, the view state
// and the screen itself. In "MapScene" the map opens at once and closing leaves for the menu;
// in the camera scene it lies hidden until the heads-up display's map button opens it.
MapScreenUI* AddMapScreen(bool ownScene);

}  // namespace Vyr::Map
