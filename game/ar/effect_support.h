/*
 * Gives the effects shared shader property ids, float clock readings and culture-independent
 * formatting.
 */
#pragma once

// Small helpers shared by the spirit-model and outcome effects.

#include <string>
#include <string_view>

#include "engine/runtime/format.h"
#include "engine/runtime/time.h"
#include "engine/world/shader.h"

namespace Vyr::EffectSupport {

// The invariant culture keeps separators such as the decimal point the same on devices with
// different locales.
template <class... A>
inline std::string Inv(std::string_view f, const A&... a) {
    return engine::Format(engine::Culture::Invariant(), f, a...);
}
// The ids are looked up during static initialization; `inline` makes the including sources share
// one copy.
inline const int kColor = engine::Shader::PropertyToID("_Color");
inline const int kBaseColor = engine::Shader::PropertyToID("_BaseColor");
inline const int kEmission = engine::Shader::PropertyToID("_EmissionColor");
inline const int kDissolve = engine::Shader::PropertyToID("_Dissolve");
inline float Now() {
    return static_cast<float>(engine::Time::time());
}
inline float Dt() {
    return static_cast<float>(engine::Time::deltaTime());
}

}  // namespace Vyr::EffectSupport
