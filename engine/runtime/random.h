#pragma once

#include <cstdint>

namespace engine {

// A seedable pseudo-random source (xoshiro128**). Not for secrets.
class Random {
public:
    Random();  // seeded from the system's entropy
    explicit Random(uint32_t seed) { Seed(seed); }

    void Seed(uint32_t seed);
    uint32_t NextUInt();
    // [min, max); min when max <= min.
    int Range(int min, int max);
    // [min, max]; the bounds may come in either order.
    float Range(float min, float max);
    // [0, 1)
    float Value();
    double NextDouble();

    // The process-wide instance (main thread only).
    static Random& Default();

private:
    uint32_t s_[4];
};

}  // namespace engine
