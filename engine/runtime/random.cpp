/*
 * Draws pseudo-random numbers from four state words. Seed fills them, NextUInt advances them, and
 * the other draws scale its output, so results depend on the seed and the order of calls.
 */
#include "engine/runtime/random.h"

#include <random>
#include <utility>

namespace engine {

namespace {
uint32_t SplitMix32(uint32_t& x) {
    uint32_t z = (x += 0x9E3779B9u);
    z = (z ^ (z >> 16)) * 0x85EBCA6Bu;
    z = (z ^ (z >> 13)) * 0xC2B2AE35u;
    return z ^ (z >> 16);
}
uint32_t Rotl(uint32_t x, int k) {
    return (x << k) | (x >> (32 - k));
}
}  // namespace

Random::Random() {
    std::random_device device;
    Seed(device());
}

void Random::Seed(uint32_t seed) {
    uint32_t x = seed;
    // The mixing maps distinct inputs to distinct outputs, so at most one word is zero; an
    // all-zero state would yield zeros forever.
    for (auto& word : s_) word = SplitMix32(x);
}

uint32_t Random::NextUInt() {
    uint32_t result = Rotl(s_[1] * 5, 7) * 9;
    uint32_t t = s_[1] << 9;
    s_[2] ^= s_[0];
    s_[3] ^= s_[1];
    s_[1] ^= s_[2];
    s_[0] ^= s_[3];
    s_[2] ^= t;
    s_[3] = Rotl(s_[3], 11);
    return result;
}

int Random::Range(int min, int max) {
    if (max <= min) return min;
    // The widest span, 4294967295, would overflow an int. With min 0, max 6 and a draw of
    // 0x80000000, pick is 3.
    uint64_t span = static_cast<uint64_t>(static_cast<int64_t>(max) - min);
    // Multiply-shift keeps the bias below 2^-32 of the span, fine for games.
    uint64_t pick = (static_cast<uint64_t>(NextUInt()) * span) >> 32;
    return static_cast<int>(static_cast<int64_t>(min) + static_cast<int64_t>(pick));
}

float Random::Range(float min, float max) {
    if (max < min) std::swap(min, max);
    // 24 random bits over [0, 1] inclusive.
    float t = static_cast<float>(NextUInt() >> 8) / static_cast<float>((1u << 24) - 1);
    float v = min + (max - min) * t;
    return v > max ? max : v;
}

float Random::Value() {
    return static_cast<float>(NextUInt() >> 8) / static_cast<float>(1u << 24);
}

double Random::NextDouble() {
    // One draw fills bits 21 to 52, another bits 0 to 20: 53 bits, which a double holds exactly.
    uint64_t bits = (static_cast<uint64_t>(NextUInt()) << 21) ^ (NextUInt() >> 11);
    return static_cast<double>(bits & ((1ull << 53) - 1)) / static_cast<double>(1ull << 53);
}

Random& Random::Default() {
    static Random instance;
    return instance;
}

}  // namespace engine
