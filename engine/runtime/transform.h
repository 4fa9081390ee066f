#pragma once

#include "engine/runtime/component.h"
#include "engine/runtime/math.h"

#include <cstdint>
#include <string_view>

namespace engine {

// Position, rotation and scale relative to the parent. Every GameObject has exactly one, as its
// first component; derived transforms (the UI's RectTransform) take its place.
class Transform : public Component {
public:
    Transform() = default;
    ~Transform() override = default;

    Vector3 localPosition() const { return localPosition_; }
    Quaternion localRotation() const { return localRotation_; }
    Vector3 localScale() const { return localScale_; }
    void SetLocalPosition(Vector3 p) {
        localPosition_ = p;
        OnLocalChanged();
    }
    void SetLocalRotation(Quaternion r) {
        localRotation_ = r;
        OnLocalChanged();
    }
    void SetLocalScale(Vector3 s) {
        localScale_ = s;
        OnLocalChanged();
    }
    Vector3 localEulerAngles() const { return localRotation_.eulerAngles(); }
    void SetLocalEulerAngles(Vector3 e) { SetLocalRotation(Quaternion::Euler(e)); }

    // World space, through the parent chain.
    Vector3 position() const;
    void SetPosition(Vector3 world);
    Quaternion rotation() const;
    void SetRotation(Quaternion world);
    Vector3 eulerAngles() const { return rotation().eulerAngles(); }
    void SetEulerAngles(Vector3 e) { SetRotation(Quaternion::Euler(e)); }
    // World scale, ignoring any skew that rotated parents introduce.
    Vector3 lossyScale() const;

    Vector3 forward() const { return rotation() * Vector3::forward(); }
    Vector3 right() const { return rotation() * Vector3::right(); }
    Vector3 up() const { return rotation() * Vector3::up(); }

    Matrix4x4 localToWorldMatrix() const;
    Matrix4x4 worldToLocalMatrix() const { return localToWorldMatrix().inverse(); }
    Vector3 TransformPoint(Vector3 local) const;
    Vector3 InverseTransformPoint(Vector3 world) const;
    Vector3 TransformDirection(Vector3 local) const { return rotation() * local; }
    Vector3 InverseTransformDirection(Vector3 world) const {
        return Quaternion::Inverse(rotation()) * world;
    }
    void Translate(Vector3 worldDelta) { SetPosition(position() + worldDelta); }
    void Rotate(Vector3 eulerDegrees) {
        SetLocalRotation(localRotation_ * Quaternion::Euler(eulerDegrees));
    }
    void LookAt(Vector3 worldTarget, Vector3 worldUp = Vector3::up());

    // Hierarchy shortcuts to the GameObject.
    Transform* parent() const;
    int childCount() const;
    Transform* GetChild(int index) const;
    Transform* Find(std::string_view path) const;
    // Keeps the local values by default, as GameObject::SetParent does.
    void SetParent(Transform* parent, bool worldPositionStays = false);
    int GetSiblingIndex() const;
    void SetSiblingIndex(int index);
    void SetAsFirstSibling();
    void SetAsLastSibling();

    // Counts every change of a local value; derived transforms may bump it too.
    uint64_t version() const { return version_; }

protected:
    virtual void OnLocalChanged() { ++version_; }

private:
    Vector3 localPosition_{};
    Quaternion localRotation_{};
    Vector3 localScale_ = Vector3::one();
    uint64_t version_ = 0;
};

}  // namespace engine
