#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/runtime/math.h"
#include "engine/world/geometry.h"

namespace engine {

// Triangle geometry in the mesh's own space. Shared between the template it came from and every
// instance; treat a mesh in use as read-only.
class Mesh {
public:
    std::string name;
    std::vector<Vector3> vertices;
    std::vector<Vector3> normals;  // empty, or one per vertex
    std::vector<Vector2> uv;       // empty, or one per vertex
    std::vector<Color> colors;     // empty, or one per vertex
    std::vector<uint32_t> triangles;

    // The box around every vertex, set by RecalculateBounds (the primitives call it).
    const Bounds& bounds() const { return bounds_; }
    void SetBounds(const Bounds& b) { bounds_ = b; }
    void RecalculateBounds();
    // Smooth normals from the triangles' faces.
    void RecalculateNormals();
    // True when every index names a vertex and the per-vertex arrays match the vertex count.
    bool IsValid() const;

    // Counts every change that a GPU copy must follow; bump it after editing the arrays.
    uint64_t version() const { return version_; }
    void MarkChanged() { ++version_; }

    // Primitives centred on the origin.
    static std::shared_ptr<Mesh> Box(Vector3 size);
    static std::shared_ptr<Mesh> Sphere(float radius, int segments = 24, int rings = 16);
    // A quad in the x-y plane facing -z (towards a camera that looks along +z).
    static std::shared_ptr<Mesh> Quad(float width, float height);
    // A surface of revolution about the y axis through (radius, height) profile points, from
    // the bottom up, with caps where the profile ends off the axis.
    static std::shared_ptr<Mesh> Lathe(const std::vector<Vector2>& profile, int segments,
                                       std::string name = "Lathe");

private:
    Bounds bounds_;
    uint64_t version_ = 1;
};

}  // namespace engine
