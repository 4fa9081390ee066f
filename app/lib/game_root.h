#pragma once

#include <memory>
#include <string>

#include "engine/runtime/engine.h"
#include "engine/services/services.h"

namespace Vyr::App {

// The game's half of the composition root. engine::InstallServices installs the engine's
// services; this adds what only the game knows (where the simulated player stands, which server
// the REST client talks to) and registers the scenes. The program and the integration tests make
// their engines through it.
struct GameOptions {
    // The backend's base URL; empty takes the settings' (VyrSettings.serverUrl).
    std::string serverUrl;
    // Play sound on the machine's audio device (a windowed program); otherwise a null output.
    bool soundDevice = false;
    bool headless = false;
    int screenWidth = 1080;
    int screenHeight = 1920;
};

// The services the program stands on: a stepped clock when headless (so that a frame count is
// the same game time everywhere), else the real one; curl for HTTP; the audio device or a null
// output; the location simulation standing at the city centre.
engine::ServiceSet ProgramServices(const GameOptions& options);

// Points the REST client at the server: `serverUrl`, or the settings' when empty.
void UseServer(const std::string& serverUrl);

// A new engine on the services, aimed at the server, with every scene registered.
std::unique_ptr<engine::Engine> ComposeGame(const engine::ServiceSet& services,
                                            const std::string& serverUrl);

}  // namespace Vyr::App
