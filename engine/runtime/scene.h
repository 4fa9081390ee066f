#pragma once

#include <string>

namespace engine {

// A loaded scene. The persistent scene holds the objects passed to DontDestroyOnLoad.
struct Scene {
    std::string name;
    int handle = 0;
    bool persistent = false;
};

}  // namespace engine
