/*
 * Derives world-space values by walking up the parent chain, and turns world-space writes back
 * into local ones. Only local values are stored, so each world read is computed afresh and costs
 * more the deeper the object sits. Writes end in SetLocalPosition or SetLocalRotation, which
 * report the change through OnLocalChanged. Hierarchy calls are passed to the GameObject.
 */
#include "engine/runtime/transform.h"

#include "engine/runtime/game_object.h"

namespace engine {

namespace {
// Null for a root and also for a transform without a GameObject; callers then treat local space as
// world space.
const Transform* ParentTransform(const Transform* t) {
    GameObject* go = t->gameObject();
    return go && go->parent() ? go->parent()->transform() : nullptr;
}
}  // namespace

Matrix4x4 Transform::localToWorldMatrix() const {
    Matrix4x4 local = Matrix4x4::TRS(localPosition_, localRotation_, localScale_);
    const Transform* p = ParentTransform(this);
    // The parent's matrix stands on the left, so a point goes through the local transform first
    // and then through each ancestor's.
    return p ? p->localToWorldMatrix() * local : local;
}

Vector3 Transform::position() const {
    const Transform* p = ParentTransform(this);
    return p ? p->localToWorldMatrix().MultiplyPoint3x4(localPosition_) : localPosition_;
}

void Transform::SetPosition(Vector3 world) {
    const Transform* p = ParentTransform(this);
    SetLocalPosition(p ? p->worldToLocalMatrix().MultiplyPoint3x4(world) : world);
}

Quaternion Transform::rotation() const {
    const Transform* p = ParentTransform(this);
    return p ? p->rotation() * localRotation_ : localRotation_;
}

void Transform::SetRotation(Quaternion world) {
    const Transform* p = ParentTransform(this);
    // World rotation is parent * local, so the local one is the parent's inverse times the world
    // one; the order matters because quaternions do not commute.
    SetLocalRotation(p ? Quaternion::Inverse(p->rotation()) * world : world);
}

Vector3 Transform::lossyScale() const {
    const Transform* p = ParentTransform(this);
    return p ? Vector3::Scale(p->lossyScale(), localScale_) : localScale_;
}

Vector3 Transform::TransformPoint(Vector3 local) const {
    return localToWorldMatrix().MultiplyPoint3x4(local);
}

Vector3 Transform::InverseTransformPoint(Vector3 world) const {
    return worldToLocalMatrix().MultiplyPoint3x4(world);
}

void Transform::LookAt(Vector3 worldTarget, Vector3 worldUp) {
    Vector3 dir = worldTarget - position();
    // A target within about 1e-6 units gives no usable direction, so the rotation is kept.
    if (dir.sqrMagnitude() < 1e-12f) return;
    SetRotation(Quaternion::LookRotation(dir, worldUp));
}

Transform* Transform::parent() const {
    return const_cast<Transform*>(ParentTransform(this));
}

int Transform::childCount() const {
    return gameObject() ? gameObject()->childCount() : 0;
}

Transform* Transform::GetChild(int index) const {
    GameObject* child = gameObject() ? gameObject()->GetChild(index) : nullptr;
    return child ? child->transform() : nullptr;
}

Transform* Transform::Find(std::string_view path) const {
    GameObject* found = gameObject() ? gameObject()->Find(path) : nullptr;
    return found ? found->transform() : nullptr;
}

void Transform::SetParent(Transform* parent, bool worldPositionStays) {
    // Does nothing without a GameObject; a null parent is passed on as null.
    if (gameObject())
        gameObject()->SetParent(parent ? parent->gameObject() : nullptr, worldPositionStays);
}

int Transform::GetSiblingIndex() const {
    return gameObject() ? gameObject()->siblingIndex() : 0;
}
void Transform::SetSiblingIndex(int index) {
    if (gameObject()) gameObject()->SetSiblingIndex(index);
}
void Transform::SetAsFirstSibling() {
    if (gameObject()) gameObject()->SetAsFirstSibling();
}
void Transform::SetAsLastSibling() {
    if (gameObject()) gameObject()->SetAsLastSibling();
}

}  // namespace engine
