/*
 * A component for tests that writes down which lifecycle hooks the engine calls on it, and in what
 * order. Several probes can share one list, and the tag in each entry tells them apart. Host is an
 * empty component for tests that just need an owner for routines.
 */
#pragma once

#include <string>
#include <vector>

#include "engine/runtime/component.h"
#include "engine/runtime/game_object.h"

namespace runtime_test {

// Records its lifecycle calls as "<tag>.<Hook>" into a shared list.
class Probe : public engine::Component {
public:
    Probe(std::vector<std::string>* events, std::string tag)
        : events_(events), tag_(std::move(tag)) {}

    const std::string& tag() const { return tag_; }

protected:
    void Awake() override { Record("Awake"); }
    void OnEnable() override { Record("OnEnable"); }
    void Start() override { Record("Start"); }
    void Update() override { Record("Update"); }
    void LateUpdate() override { Record("LateUpdate"); }
    void OnDisable() override { Record("OnDisable"); }
    void OnDestroy() override { Record("OnDestroy"); }
    void OnApplicationPause(bool paused) override {
        Record(paused ? "OnApplicationPause(true)" : "OnApplicationPause(false)");
    }
    void OnApplicationFocus(bool focus) override {
        Record(focus ? "OnApplicationFocus(true)" : "OnApplicationFocus(false)");
    }

    void Record(const char* hook) { events_->push_back(tag_ + "." + hook); }

private:
    // Borrowed, not owned: the list must outlive the probe, because OnDestroy still appends to it.
    std::vector<std::string>* events_;
    std::string tag_;
};

// A component that only owns routines.
class Host : public engine::Component {};

}  // namespace runtime_test
