// The only translation unit that compiles tinygltf's implementation (it is slow to build).
#define TINYGLTF_IMPLEMENTATION
#define TINYGLTF_NO_STB_IMAGE
#define TINYGLTF_NO_STB_IMAGE_WRITE
#define TINYGLTF_NO_INCLUDE_STB_IMAGE
#define TINYGLTF_NO_INCLUDE_STB_IMAGE_WRITE
#include <tiny_gltf.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <sstream>

#include "engine/render/texture.h"
#include "engine/runtime/text.h"
#include "engine/world/model_bundle.h"

namespace engine {
namespace {

namespace tg = tinygltf;

// Thrown by Refuse and caught in LoadFromMemory, which hands `why` to the caller as the error
// text. It does not derive from std::exception, so it needs a catch clause of its own, and code
// that can refuse must run inside that try block.
struct Fail {
    std::string why;
};

// Because this never returns, a check can be a single statement with no fallback value after it.
// ReadIndices relies on that in its default case, and FromValue at its end.
[[noreturn]] void Refuse(std::string why) {
    throw Fail{std::move(why)};
}

// No file access: a bundle must carry everything inside it.
bool NoFileExists(const std::string&, void*) {
    return false;
}
std::string NoExpand(const std::string& p, void*) {
    return p;
}
// An attempt by the loader to read another file fails with this text, which then becomes part of
// the load error.
bool NoRead(std::vector<unsigned char>*, std::string* err, const std::string&, void*) {
    if (err) *err = "external files are not allowed";
    return false;
}
bool NoWrite(std::string*, const std::string&, const std::vector<unsigned char>&, void*) {
    return false;
}

// Reaches DecodeImage as an untyped pointer, so it must stay alive until the loader has finished
// parsing.
struct ImageContext {
    const BundleLimits* limits;
};

// The loader calls this for image data while it parses. Failure is reported by returning false
// with a message, as the callback's contract asks, and not through Refuse.
bool DecodeImage(tg::Image* image, const int, std::string* err, std::string*, int, int,
                 const unsigned char* bytes, int size, void* user) {
    auto* ctx = static_cast<ImageContext*>(user);
    int w = 0, h = 0;
    std::vector<std::uint8_t> rgba;
    // Width and height are results of the decoding, so the side limit can only be tested after it.
    // A side equal to the limit passes: 1024 is accepted by default, 1025 is not.
    if (!render::DecodePng(std::span<const std::uint8_t>(bytes, static_cast<size_t>(size)), w, h,
                           rgba) ||
        w > ctx->limits->maxImageSide || h > ctx->limits->maxImageSide) {
        if (err) *err = "image is not a PNG within the size limit";
        return false;
    }
    image->width = w;
    image->height = h;
    // These fields describe the decoded bytes as four 8-bit channels per pixel, the layout
    // ReadImages later passes to Texture2D::FromRgba.
    image->component = 4;
    image->bits = 8;
    image->pixel_type = TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE;
    image->image = std::move(rgba);
    return true;
}

// Float elements of an accessor of the given type, bounds checked against its buffer.
std::vector<float> ReadFloats(const tg::Model& m, int index, int type, size_t maxCount) {
    if (index < 0 || static_cast<size_t>(index) >= m.accessors.size()) Refuse("bad accessor index");
    const tg::Accessor& a = m.accessors[index];
    // The type must match exactly, with no conversion from integer or normalised data, because the
    // bytes are copied straight into floats below.
    if (a.type != type || a.componentType != TINYGLTF_COMPONENT_TYPE_FLOAT || a.normalized)
        Refuse("accessor of the wrong type");
    if (a.sparse.isSparse) Refuse("sparse accessors are not allowed");
    // The count is capped before it is multiplied by anything, which keeps the size sums below
    // from overflowing: at the default 65536 elements and the largest stride, 252, they stay near
    // 16.5 million bytes.
    if (a.count > maxCount) Refuse("accessor over the element limit");
    const int comps = tg::GetNumComponentsInType(static_cast<uint32_t>(type));
    if (a.bufferView < 0 || static_cast<size_t>(a.bufferView) >= m.bufferViews.size())
        Refuse("bad buffer view");
    const tg::BufferView& v = m.bufferViews[a.bufferView];
    if (v.buffer < 0 || static_cast<size_t>(v.buffer) >= m.buffers.size()) Refuse("bad buffer");
    const auto& data = m.buffers[v.buffer].data;
    const size_t elem = sizeof(float) * comps;
    // A stride of 0 means tightly packed elements: 12 bytes for a vec3. Interleaved data gives a
    // larger stride, and one smaller than the element would make neighbours overlap.
    const size_t stride = v.byteStride ? v.byteStride : elem;
    if (stride < elem || stride > 252) Refuse("bad stride");
    // Offset and length are compared by subtraction, after the offset alone has been tested, since
    // adding two large values from the file could wrap round and pass.
    if (v.byteOffset > data.size() || v.byteLength > data.size() - v.byteOffset)
        Refuse("buffer view outside its buffer");
    // The last element needs only its own bytes and not a full stride: three vec3 at stride 16
    // take 2 * 16 + 12 = 44 bytes, so a view of 44 is enough. A count of 0 skips the test because
    // count - 1 would wrap.
    if (a.count && (a.byteOffset > v.byteLength ||
                    (a.count - 1) * stride + elem > v.byteLength - a.byteOffset))
        Refuse("accessor outside its buffer view");
    std::vector<float> out(a.count * comps);
    const unsigned char* base = data.data() + v.byteOffset + a.byteOffset;
    // Copying with memcpy works at any offset, where reading through a float pointer would need
    // 4-byte alignment.
    for (size_t i = 0; i < a.count; ++i) std::memcpy(&out[i * comps], base + i * stride, elem);
    // A model spans metres: anything beyond a thousand kilometres is broken data.
    for (float f : out)
        if (!std::isfinite(f) || std::fabs(f) > 1e6f) Refuse("value out of range");
    return out;
}

// Widens 1, 2 or 4-byte indices to 32 bits. Each returned index is below `vertices` and the count
// is a multiple of 3, so the caller can use the result as whole triangles without testing it
// again.
std::vector<uint32_t> ReadIndices(const tg::Model& m, int index, size_t maxCount, size_t vertices) {
    if (index < 0 || static_cast<size_t>(index) >= m.accessors.size()) Refuse("bad index accessor");
    const tg::Accessor& a = m.accessors[index];
    if (a.type != TINYGLTF_TYPE_SCALAR || a.sparse.isSparse) Refuse("bad index accessor");
    size_t size = 0;
    switch (a.componentType) {
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
            size = 1;
            break;
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT:
            size = 2;
            break;
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT:
            size = 4;
            break;
        default:
            Refuse("bad index type");
    }
    if (a.count > maxCount || a.count % 3 != 0) Refuse("bad index count");
    if (a.bufferView < 0 || static_cast<size_t>(a.bufferView) >= m.bufferViews.size())
        Refuse("bad buffer view");
    const tg::BufferView& v = m.bufferViews[a.bufferView];
    if (v.buffer < 0 || static_cast<size_t>(v.buffer) >= m.buffers.size()) Refuse("bad buffer");
    const auto& data = m.buffers[v.buffer].data;
    // Indices must lie packed. A stride is accepted only when it equals the index size, since the
    // loop below steps by that size alone.
    if (v.byteStride && v.byteStride != size) Refuse("strided indices");
    if (v.byteOffset > data.size() || v.byteLength > data.size() - v.byteOffset)
        Refuse("buffer view outside its buffer");
    // The product cannot overflow, as the count was capped above. For 6 indices of 2 bytes the
    // view must hold at least 12 bytes after the accessor's offset.
    if (a.byteOffset > v.byteLength || a.count * size > v.byteLength - a.byteOffset)
        Refuse("indices outside their buffer view");
    const unsigned char* p = data.data() + v.byteOffset + a.byteOffset;
    std::vector<uint32_t> out(a.count);
    for (size_t i = 0; i < a.count; ++i) {
        uint32_t x = 0;
        if (size == 1)
            x = p[i];
        else if (size == 2) {
            uint16_t s;
            std::memcpy(&s, p + i * 2, 2);
            x = s;
        } else {
            std::memcpy(&x, p + i * 4, 4);
        }
        // With 4 vertices, 3 is the largest index allowed. This test also means that a primitive
        // with no vertices can have no indices.
        if (x >= vertices) Refuse("index outside the vertices");
        out[i] = x;
    }
    return out;
}

// Turns a JSON value into the kinds a property bag holds. Whole numbers become doubles, so a
// reader finds one numeric kind whether the file says 2 or 2.0. Arrays may hold up to 16 numbers,
// so [1, 0.5] becomes {1.0, 0.5}; null, objects and mixed arrays are refused.
PropertyBag::Value FromValue(const tg::Value& v, int depth = 0) {
    if (depth > 4) Refuse("values nested too deep");
    if (v.IsBool()) return v.Get<bool>();
    if (v.IsInt()) return static_cast<double>(v.Get<int>());
    if (v.IsReal()) return v.Get<double>();
    if (v.IsString()) return v.Get<std::string>();
    if (v.IsArray()) {
        std::vector<double> out;
        if (v.ArrayLen() > 16) Refuse("value array too long");
        for (size_t i = 0; i < v.ArrayLen(); ++i) {
            const tg::Value& e = v.Get(static_cast<int>(i));
            if (e.IsInt())
                out.push_back(e.Get<int>());
            else if (e.IsReal())
                out.push_back(e.Get<double>());
            else
                Refuse("value arrays hold numbers only");
        }
        return out;
    }
    Refuse("unsupported component value");
}

// The reverse of FromValue. What is left after the three tests must be an array of numbers;
// std::get throws for anything else, so a new kind of value needs a branch here and in FromValue.
tg::Value ToValue(const PropertyBag::Value& v) {
    if (auto* d = std::get_if<double>(&v)) return tg::Value(*d);
    if (auto* b = std::get_if<bool>(&v)) return tg::Value(*b);
    if (auto* s = std::get_if<std::string>(&v)) return tg::Value(*s);
    tg::Value::Array arr;
    for (double d : std::get<std::vector<double>>(v)) arr.emplace_back(d);
    return tg::Value(std::move(arr));
}

// The JSON chunk of a glTF binary file, or empty when the header does not frame one.
std::string_view JsonChunk(std::span<const std::uint8_t> bytes) {
    // A 12-byte file header and an 8-byte chunk header come before the JSON text, so 20 bytes is
    // the least that can be read here.
    if (bytes.size() < 20) return {};
    // Puts the little-endian bytes together one by one, which gives the same number on any host
    // and at any alignment.
    auto u32 = [&](size_t at) {
        return std::uint32_t(bytes[at]) | (std::uint32_t(bytes[at + 1]) << 8) |
               (std::uint32_t(bytes[at + 2]) << 16) | (std::uint32_t(bytes[at + 3]) << 24);
    };
    // The chunk's length stands at byte 12 and its type at byte 16. Comparing the length with size
    // - 20 keeps the view inside the buffer: in a file of 100 bytes, the JSON may take at most 80.
    const std::uint32_t length = u32(12);
    if (u32(16) != 0x4E4F534A || length > bytes.size() - 20) return {};
    return {reinterpret_cast<const char*>(bytes.data()) + 20, length};
}

// Builds templates from a parsed model, and lives for one load. Images must be read before
// materials, and materials before nodes, because each step looks up the results of the one before
// by index. It refers to the model and limits without owning them, so both must outlive it.
struct Reader {
    const tg::Model& m;
    const BundleLimits& limits;
    std::vector<std::shared_ptr<Material>> materials;
    // Nodes that use the same primitive share one Mesh, and its vertices are counted once.
    std::map<std::pair<int, int>, std::shared_ptr<Mesh>> meshCache;  // (mesh, primitive)
    std::vector<std::shared_ptr<render::Texture2D>> images;
    // Runs over all meshes read in this load, beside the separate limit on each primitive.
    size_t totalVertices = 0;
    // The nodes on the path from the current root down to the node being read, not every node seen
    // so far.
    std::set<int> visiting;
    // Never reset between scenes, so the limit covers all assets of the bundle together.
    size_t expanded = 0;

    // glTF gives every node at most one parent; a node listed twice would be expanded twice,
    // and a few bytes could then stand for millions of nodes.
    void CheckParents() const {
        std::vector<bool> hasParent(m.nodes.size(), false);
        for (const auto& node : m.nodes)
            for (int child : node.children) {
                if (child < 0 || static_cast<size_t>(child) >= m.nodes.size())
                    Refuse("bad node index");
                // This also catches one parent that lists the same child twice.
                if (hasParent[child]) Refuse("a node with two parents");
                hasParent[child] = true;
            }
    }

    // Called before a node or mesh part is built, so the limit stops the work early. By default
    // 512 nodes with 8 different primitives each come to 4096, exactly the limit; scenes that
    // share a root count its tree again each time.
    void CountExpanded() {
        if (++expanded > limits.maxExpandedNodes) Refuse("bundle tree over the node limit");
    }

    void ReadImages() {
        if (m.images.size() > limits.maxImages) Refuse("too many images");
        for (const auto& img : m.images) {
            if (img.image.empty()) {
                // The empty slot keeps later images at their own index. A material that points
                // here simply gets no texture.
                images.push_back(nullptr);
                continue;
            }
            images.push_back(render::Texture2D::FromRgba(img.width, img.height, img.image));
        }
    }

    // Follows texture to image in two steps, each checked for range. A negative texture index
    // means that the material names none and is no error, whereas a texture without a valid image
    // is refused.
    std::shared_ptr<render::Texture2D> TextureOf(int textureIndex) {
        if (textureIndex < 0) return nullptr;
        if (static_cast<size_t>(textureIndex) >= m.textures.size()) Refuse("bad texture");
        int src = m.textures[textureIndex].source;
        if (src < 0 || static_cast<size_t>(src) >= images.size()) Refuse("bad image");
        return images[src];
    }

    // Extension values are collected and checked first, then the shader is found, then the
    // material is filled. The order of filling matters: standard glTF values go in first and the
    // extension's values after them, so the extension wins where both set the same property.
    void ReadMaterials() {
        if (m.materials.size() > limits.maxMaterials) Refuse("too many materials");
        for (const auto& gm : m.materials) {
            std::string shaderName = Shader::kLit;
            std::vector<std::pair<std::string, float>> floats;
            std::vector<std::pair<std::string, Color>> colors;
            std::vector<std::string> keywords;
            auto ext = gm.extensions.find("VYR_material");
            if (ext != gm.extensions.end() && ext->second.IsObject()) {
                const tg::Value& e = ext->second;
                if (e.Has("shader") && e.Get("shader").IsString())
                    shaderName = e.Get("shader").Get<std::string>();
                if (shaderName.size() > 128) Refuse("shader name too long");
                if (e.Has("floats") && e.Get("floats").IsObject())
                    for (const auto& key : e.Get("floats").Keys()) {
                        const tg::Value& v = e.Get("floats").Get(key);
                        if (!v.IsNumber()) Refuse("material float is no number");
                        floats.emplace_back(key, static_cast<float>(v.GetNumberAsDouble()));
                    }
                if (e.Has("colors") && e.Get("colors").IsObject())
                    for (const auto& key : e.Get("colors").Keys()) {
                        auto val = FromValue(e.Get("colors").Get(key));
                        auto* arr = std::get_if<std::vector<double>>(&val);
                        // FromValue accepts arrays of up to 16 numbers, so the four channels have
                        // to be checked here before they are indexed.
                        if (!arr || arr->size() != 4) Refuse("material colour needs 4 numbers");
                        colors.emplace_back(
                            key,
                            Color(static_cast<float>((*arr)[0]), static_cast<float>((*arr)[1]),
                                  static_cast<float>((*arr)[2]), static_cast<float>((*arr)[3])));
                    }
                if (e.Has("keywords") && e.Get("keywords").IsArray())
                    for (size_t i = 0; i < e.Get("keywords").ArrayLen(); ++i) {
                        const tg::Value& k = e.Get("keywords").Get(static_cast<int>(i));
                        if (k.IsString()) keywords.push_back(k.Get<std::string>());
                    }
                // The limit is on the sum: 40 floats, 20 colours and 4 keywords just fit.
                if (floats.size() + colors.size() + keywords.size() > 64)
                    Refuse("too many properties");
            }
            // The shader has to be known before any value is set, because the choice between
            // "_BaseColor" and "_Color", and between "_BaseMap" and "_MainTex", asks what it
            // declares.
            auto shader = Shader::Find(shaderName);
            if (!shader) {
                // Keep the names the file gave, so that a repair can carry the values over.
                std::vector<ShaderProperty> props{
                    {"_BaseColor", ShaderPropertyType::Color, {1, 1, 1, 1}},
                    {"_BaseMap", ShaderPropertyType::Texture, {}}};
                // Only names and types are declared here, with zero defaults. The values
                // themselves go into the material further down, the same way as for a known
                // shader.
                for (auto& [n, v] : floats) props.push_back({n, ShaderPropertyType::Float, {}});
                for (auto& [n, c] : colors) props.push_back({n, ShaderPropertyType::Color, {}});
                shader = Shader::Unsupported(shaderName, std::move(props));
            }
            auto mat = std::make_shared<Material>(shader, gm.name);
            const auto& f = gm.pbrMetallicRoughness.baseColorFactor;
            if (f.size() == 4)
                mat->SetMainColor({static_cast<float>(f[0]), static_cast<float>(f[1]),
                                   static_cast<float>(f[2]), static_cast<float>(f[3])});
            if (auto tex = TextureOf(gm.pbrMetallicRoughness.baseColorTexture.index)) {
                mat->SetTexture(mat->HasProperty("_BaseMap") ? "_BaseMap" : "_MainTex", tex);
            }
            const auto& em = gm.emissiveFactor;
            // Black is glTF's default for emission, so it leaves the shader's own "_EmissionColor"
            // default in force.
            if (em.size() == 3 && (em[0] > 0 || em[1] > 0 || em[2] > 0))
                mat->SetColor("_EmissionColor",
                              {static_cast<float>(em[0]), static_cast<float>(em[1]),
                               static_cast<float>(em[2]), 1});
            for (auto& [n, v] : floats) mat->SetFloat(n, v);
            for (auto& [n, c] : colors) mat->SetColor(n, c);
            for (auto& k : keywords) mat->EnableKeyword(k);
            // A shader that already blends keeps its own mode; the override is only for an opaque
            // shader whose material asks for blending.
            if (gm.alphaMode == "BLEND" && shader->blendMode() == BlendMode::Opaque)
                mat->SetBlendMode(BlendMode::Transparent);
            materials.push_back(std::move(mat));
        }
    }

    // Returns the cached mesh or builds it from the primitive's accessors. The caller must have
    // checked both indices, as they are used here without a test.
    std::shared_ptr<Mesh> Primitive(int meshIndex, int primIndex) {
        auto key = std::make_pair(meshIndex, primIndex);
        if (auto it = meshCache.find(key); it != meshCache.end()) return it->second;
        const tg::Primitive& p = m.meshes[meshIndex].primitives[primIndex];
        if (p.mode != TINYGLTF_MODE_TRIANGLES && p.mode != -1) Refuse("only triangles are drawn");
        auto pos = p.attributes.find("POSITION");
        if (pos == p.attributes.end()) Refuse("primitive without positions");
        auto mesh = std::make_shared<Mesh>();
        mesh->name = m.meshes[meshIndex].name;
        // Three floats make a vertex, so 300 values give n = 100. That n is what the other
        // attributes and the indices are measured against.
        auto v = ReadFloats(m, pos->second, TINYGLTF_TYPE_VEC3, limits.maxVerticesPerPrimitive);
        const size_t n = v.size() / 3;
        totalVertices += n;
        if (totalVertices > limits.maxTotalVertices) Refuse("too many vertices");
        for (size_t i = 0; i < n; ++i)
            mesh->vertices.push_back({v[i * 3], v[i * 3 + 1], -v[i * 3 + 2]});
        if (auto it = p.attributes.find("NORMAL"); it != p.attributes.end()) {
            // Passing n as the limit refuses a longer array and the next line refuses a shorter
            // one, so together they demand exactly one normal per vertex. Uv and colours work the
            // same way.
            auto nv = ReadFloats(m, it->second, TINYGLTF_TYPE_VEC3, n);
            if (nv.size() != n * 3) Refuse("normal count differs");
            for (size_t i = 0; i < n; ++i)
                mesh->normals.push_back({nv[i * 3], nv[i * 3 + 1], -nv[i * 3 + 2]});
        }
        if (auto it = p.attributes.find("TEXCOORD_0"); it != p.attributes.end()) {
            auto t = ReadFloats(m, it->second, TINYGLTF_TYPE_VEC2, n);
            if (t.size() != n * 2) Refuse("uv count differs");
            // glTF's v runs down the image; ours runs up.
            for (size_t i = 0; i < n; ++i) mesh->uv.push_back({t[i * 2], 1 - t[i * 2 + 1]});
        }
        if (auto it = p.attributes.find("COLOR_0"); it != p.attributes.end()) {
            auto c = ReadFloats(m, it->second, TINYGLTF_TYPE_VEC4, n);
            if (c.size() != n * 4) Refuse("colour count differs");
            for (size_t i = 0; i < n; ++i)
                mesh->colors.push_back({c[i * 4], c[i * 4 + 1], c[i * 4 + 2], c[i * 4 + 3]});
        }
        if (p.indices >= 0) {
            mesh->triangles = ReadIndices(m, p.indices, limits.maxIndicesPerPrimitive, n);
        } else {
            // Without indices each run of three vertices is a triangle, so 7 vertices would leave
            // one over. The indices become 0, 1, 2 and so on, and go through the same winding
            // change as those from a file.
            if (n % 3 != 0) Refuse("unindexed triangles need a multiple of 3 vertices");
            for (uint32_t i = 0; i < n; ++i) mesh->triangles.push_back(i);
        }
        // The mirror in z turns the winding; turn it back.
        for (size_t i = 0; i + 2 < mesh->triangles.size(); i += 3)
            std::swap(mesh->triangles[i + 1], mesh->triangles[i + 2]);
        // This has to come after the winding change: computed from the mirrored order, the normals
        // would point inwards.
        if (mesh->normals.empty()) mesh->RecalculateNormals();
        mesh->RecalculateBounds();
        // Stored only when complete, so a refusal on the way leaves no half-built mesh in the
        // cache.
        meshCache[key] = mesh;
        return mesh;
    }

    // Builds a node with its whole subtree, depth first. Transform and extension values are
    // optional and leave the template's defaults when absent. Any refusal below ends the whole
    // load, not just this branch.
    TemplateNode Node(int index, int depth) {
        if (depth > limits.maxDepth) Refuse("nodes nested too deep");
        if (index < 0 || static_cast<size_t>(index) >= m.nodes.size()) Refuse("bad node index");
        // CheckParents does not rule out loops: if node 0 has child 1 and node 1 has child 0, each
        // has one parent. The second visit to 0 is caught here.
        if (!visiting.insert(index).second) Refuse("a node is its own ancestor");
        CountExpanded();
        const tg::Node& gn = m.nodes[index];
        TemplateNode node;
        node.name = gn.name.substr(0, 256);
        // Position, rotation and scale are mirrored separately below, which a ready-made matrix
        // would not allow.
        if (!gn.matrix.empty()) Refuse("node matrices are not supported; use TRS");
        if (gn.translation.size() == 3)
            node.position = {static_cast<float>(gn.translation[0]),
                             static_cast<float>(gn.translation[1]),
                             -static_cast<float>(gn.translation[2])};
        // Mirroring in z flips the sense of turns about x and y but not about z, hence the signs:
        // a quarter turn about y, (0, 0.707, 0, 0.707), becomes (0, -0.707, 0, 0.707).
        if (gn.rotation.size() == 4)
            node.rotation =
                Quaternion{-static_cast<float>(gn.rotation[0]), -static_cast<float>(gn.rotation[1]),
                           static_cast<float>(gn.rotation[2]), static_cast<float>(gn.rotation[3])}
                    .normalized();
        // Scale is the same along an axis whichever way the axis points, so z keeps its sign here.
        if (gn.scale.size() == 3)
            node.scale = {static_cast<float>(gn.scale[0]), static_cast<float>(gn.scale[1]),
                          static_cast<float>(gn.scale[2])};
        auto ext = gn.extensions.find("VYR_node");
        if (ext != gn.extensions.end() && ext->second.IsObject()) {
            const tg::Value& e = ext->second;
            if (e.Has("active") && e.Get("active").IsBool())
                node.active = e.Get("active").Get<bool>();
            if (e.Has("skinned") && e.Get("skinned").IsBool())
                node.skinned = e.Get("skinned").Get<bool>();
            if (e.Has("components") && e.Get("components").IsArray()) {
                const tg::Value& list = e.Get("components");
                if (list.ArrayLen() > limits.maxComponentsPerNode) Refuse("too many components");
                for (size_t i = 0; i < list.ArrayLen(); ++i) {
                    const tg::Value& c = list.Get(static_cast<int>(i));
                    if (!c.IsObject() || !c.Has("type") || !c.Get("type").IsString())
                        Refuse("component without a type");
                    ComponentSpec spec;
                    spec.type = c.Get("type").Get<std::string>().substr(0, 64);
                    if (c.Has("properties") && c.Get("properties").IsObject()) {
                        const tg::Value& props = c.Get("properties");
                        if (props.Keys().size() > 32) Refuse("too many component values");
                        for (const auto& key : props.Keys())
                            spec.properties.Set(key.substr(0, 64), FromValue(props.Get(key)));
                    }
                    node.components.push_back(std::move(spec));
                }
            }
        }
        if (gn.mesh >= 0) {
            if (static_cast<size_t>(gn.mesh) >= m.meshes.size()) Refuse("bad mesh index");
            const auto& prims = m.meshes[gn.mesh].primitives;
            if (prims.empty() || prims.size() > limits.maxPrimitivesPerMesh)
                Refuse("bad primitive count");
            // Primitives over the same geometry are one mesh with several materials; others
            // become child parts.
            const tg::Primitive& first = prims[0];
            // The first primitive always gives the node its mesh. It also equals itself in the
            // loop below, so it adds its material there and never becomes a part.
            node.mesh = Primitive(gn.mesh, 0);
            for (size_t i = 0; i < prims.size(); ++i) {
                const tg::Primitive& p = prims[i];
                auto mat = MaterialAt(p.material);
                // Equal accessor indices mean the same geometry. Three primitives where the second
                // repeats the first give a mesh with two materials and one child named with
                // "_part2".
                if (p.attributes == first.attributes && p.indices == first.indices) {
                    if (mat) node.materials.push_back(mat);
                } else {
                    CountExpanded();
                    TemplateNode part;
                    part.name = node.name + "_part" + std::to_string(i);
                    part.mesh = Primitive(gn.mesh, static_cast<int>(i));
                    // A part sits at the node's own place with a default transform, so the skinned
                    // flag is all it has to take over.
                    part.skinned = node.skinned;
                    if (mat) part.materials.push_back(mat);
                    node.children.push_back(std::move(part));
                }
            }
        }
        // The file's children come after the mesh parts, so a child's position in the list can
        // differ from its position in the file.
        for (int child : gn.children) node.children.push_back(Node(child, depth + 1));
        // Taking the node off the path lets another scene use the same root without it looking
        // like a loop.
        visiting.erase(index);
        return node;
    }

    std::shared_ptr<Material> MaterialAt(int index) {
        // Each call makes a new default material, so two primitives without one do not share an
        // instance. Materials named by index are shared by all nodes that use them.
        if (index < 0) return std::make_shared<Material>(Shader::Find(Shader::kLit), "Default");
        if (static_cast<size_t>(index) >= materials.size()) Refuse("bad material index");
        return materials[index];
    }
};

// Builds a glTF model from templates, the mirror image of Reader. All binary data goes into buffer
// 0, which must exist before the first mesh is written, and the helpers return the index of what
// they append so that callers can refer to it.
struct Writer {
    tg::Model m;
    std::map<const Mesh*, int> meshes;
    std::map<const Material*, int> materials;

    int Buffer(const void* data, size_t size, int target) {
        // The data is padded with zeros to a multiple of 4, since glTF wants 4-byte floats and
        // indices aligned: after 6 bytes the next view starts at 8. The offset is therefore taken
        // after the padding and before the new bytes go in.
        auto& buf = m.buffers[0].data;
        while (buf.size() % 4) buf.push_back(0);
        tg::BufferView v;
        v.buffer = 0;
        v.byteOffset = buf.size();
        v.byteLength = size;
        v.target = target;
        const auto* p = static_cast<const unsigned char*>(data);
        buf.insert(buf.end(), p, p + size);
        m.bufferViews.push_back(v);
        return static_cast<int>(m.bufferViews.size() - 1);
    }

    // Describes a view as a run of `count` elements starting at its first byte. The minimum and
    // maximum may be left out except for positions, where glTF requires them.
    int Accessor(int view, int type, int comp, size_t count, std::vector<double> mn = {},
                 std::vector<double> mx = {}) {
        tg::Accessor a;
        a.bufferView = view;
        a.type = type;
        a.componentType = comp;
        a.count = count;
        a.minValues = std::move(mn);
        a.maxValues = std::move(mx);
        m.accessors.push_back(a);
        return static_cast<int>(m.accessors.size() - 1);
    }

    // Writes a material once and returns the same index for later uses, told apart by address. Two
    // equal materials at different addresses are written twice. The pointer must not be null.
    int MaterialIndex(const std::shared_ptr<Material>& mat) {
        if (auto it = materials.find(mat.get()); it != materials.end()) return it->second;
        tg::Material gm;
        gm.name = mat->name;
        Color c = mat->color();
        gm.pbrMetallicRoughness.baseColorFactor = {c.r, c.g, c.b, c.a};
        tg::Value::Object ext;
        ext["shader"] =
            tg::Value(mat->shader() ? mat->shader()->name() : std::string(Shader::kLit));
        tg::Value::Object floats, colors;
        if (mat->shader())
            for (const auto& p : mat->shader()->properties()) {
                // GetFloat falls back to the shader's default, so every declared float is written,
                // set or not. After loading, those defaults are values set on the material itself.
                if (p.type == ShaderPropertyType::Float)
                    floats[p.name] = tg::Value(static_cast<double>(mat->GetFloat(p.name)));
                else if (p.type == ShaderPropertyType::Color && p.name != "_BaseColor" &&
                         p.name != "_Color") {
                    Color v = mat->GetColor(p.name);
                    colors[p.name] = tg::Value(tg::Value::Array{tg::Value(v.r), tg::Value(v.g),
                                                                tg::Value(v.b), tg::Value(v.a)});
                }
            }
        ext["floats"] = tg::Value(std::move(floats));
        ext["colors"] = tg::Value(std::move(colors));
        tg::Value::Array keywords;
        if (mat->IsKeywordEnabled("_EMISSION")) keywords.emplace_back(std::string("_EMISSION"));
        ext["keywords"] = tg::Value(std::move(keywords));
        gm.extensions["VYR_material"] = tg::Value(std::move(ext));
        // glTF has no finer distinction here, so any blending mode becomes "BLEND". On loading, a
        // shader found by name brings its exact mode back.
        if (mat->blendMode() != BlendMode::Opaque) gm.alphaMode = "BLEND";
        m.materials.push_back(gm);
        int idx = static_cast<int>(m.materials.size() - 1);
        materials[mat.get()] = idx;
        return idx;
    }

    int MeshIndex(const std::shared_ptr<Mesh>& mesh,
                  const std::vector<std::shared_ptr<Material>>& mats) {
        // The mirror into glTF's space: z negated, winding turned.
        std::vector<float> pos, nrm, uv, col;
        // The range starts at the first vertex, whose z is not yet mirrored, and the loop then
        // adds the mirrored points.
        Vector3 mn = mesh->vertices.empty() ? Vector3{} : mesh->vertices[0];
        Vector3 mx = mn;
        for (const Vector3& v : mesh->vertices) {
            pos.insert(pos.end(), {v.x, v.y, -v.z});
            mn = Vector3::Min(mn, {v.x, v.y, -v.z});
            mx = Vector3::Max(mx, {v.x, v.y, -v.z});
        }
        for (const Vector3& n : mesh->normals) nrm.insert(nrm.end(), {n.x, n.y, -n.z});
        for (const Vector2& t : mesh->uv) uv.insert(uv.end(), {t.x, 1 - t.y});
        for (const Color& c : mesh->colors) col.insert(col.end(), {c.r, c.g, c.b, c.a});
        std::vector<uint32_t> idx = mesh->triangles;
        // Works on a copy of the indices, as the mesh itself may be in use elsewhere. Swapping the
        // last two turns (0, 1, 2) into (0, 2, 1), and Reader's swap restores it.
        for (size_t i = 0; i + 2 < idx.size(); i += 3) std::swap(idx[i + 1], idx[i + 2]);
        const size_t n = mesh->vertices.size();
        tg::Primitive prim;
        prim.mode = TINYGLTF_MODE_TRIANGLES;
        prim.attributes["POSITION"] = Accessor(
            Buffer(pos.data(), pos.size() * 4, TINYGLTF_TARGET_ARRAY_BUFFER), TINYGLTF_TYPE_VEC3,
            TINYGLTF_COMPONENT_TYPE_FLOAT, n, {mn.x, mn.y, mn.z}, {mx.x, mx.y, mx.z});
        // An array that is empty in the mesh gets no attribute at all; Reader then leaves uv and
        // colours empty and computes the normals.
        if (!nrm.empty())
            prim.attributes["NORMAL"] =
                Accessor(Buffer(nrm.data(), nrm.size() * 4, TINYGLTF_TARGET_ARRAY_BUFFER),
                         TINYGLTF_TYPE_VEC3, TINYGLTF_COMPONENT_TYPE_FLOAT, n);
        if (!uv.empty())
            prim.attributes["TEXCOORD_0"] =
                Accessor(Buffer(uv.data(), uv.size() * 4, TINYGLTF_TARGET_ARRAY_BUFFER),
                         TINYGLTF_TYPE_VEC2, TINYGLTF_COMPONENT_TYPE_FLOAT, n);
        if (!col.empty())
            prim.attributes["COLOR_0"] =
                Accessor(Buffer(col.data(), col.size() * 4, TINYGLTF_TARGET_ARRAY_BUFFER),
                         TINYGLTF_TYPE_VEC4, TINYGLTF_COMPONENT_TYPE_FLOAT, n);
        prim.indices =
            Accessor(Buffer(idx.data(), idx.size() * 4, TINYGLTF_TARGET_ELEMENT_ARRAY_BUFFER),
                     TINYGLTF_TYPE_SCALAR, TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT, idx.size());
        tg::Mesh gm;
        gm.name = mesh->name;
        if (mats.empty()) gm.primitives.push_back(prim);
        // Each material gets a primitive that reuses the same accessors. Two materials add no
        // vertex data, and Reader::Node sees the equal accessors and puts them back on one mesh.
        for (const auto& mat : mats) {
            tg::Primitive p = prim;
            p.material = MaterialIndex(mat);
            gm.primitives.push_back(p);
        }
        m.meshes.push_back(gm);
        return static_cast<int>(m.meshes.size() - 1);
    }

    // Appends the node before its children, so a root with two leaves gets index 0 and the leaves
    // 1 and 2. Parts of the transform that equal the default are left out, which Reader takes as
    // the default again.
    int Node(const TemplateNode& node) {
        tg::Node gn;
        gn.name = node.name;
        if (node.position != Vector3{})
            gn.translation = {node.position.x, node.position.y, -node.position.z};
        if (!(node.rotation == Quaternion::identity()))
            gn.rotation = {-node.rotation.x, -node.rotation.y, node.rotation.z, node.rotation.w};
        if (node.scale != Vector3::one()) gn.scale = {node.scale.x, node.scale.y, node.scale.z};
        if (node.mesh) gn.mesh = MeshIndex(node.mesh, node.materials);
        tg::Value::Object ext;
        ext["active"] = tg::Value(node.active);
        ext["skinned"] = tg::Value(node.skinned);
        tg::Value::Array comps;
        for (const ComponentSpec& c : node.components) {
            if (c.type.empty()) continue;  // code-only components do not travel
            tg::Value::Object o, props;
            o["type"] = tg::Value(c.type);
            for (const auto& [k, v] : c.properties.values()) props[k] = ToValue(v);
            o["properties"] = tg::Value(std::move(props));
            comps.emplace_back(std::move(o));
        }
        ext["components"] = tg::Value(std::move(comps));
        gn.extensions["VYR_node"] = tg::Value(std::move(ext));
        m.nodes.push_back(gn);
        // The index is kept because the recursive calls below append to m.nodes and may move its
        // storage; a reference to the node taken now could dangle.
        const int index = static_cast<int>(m.nodes.size() - 1);
        std::vector<int> children;
        for (const auto& c : node.children) children.push_back(Node(c));
        // The children's indices are known only once they have been written, so the list is filled
        // in afterwards.
        m.nodes[index].children = children;
        return index;
    }
};

}  // namespace

// Checks run from cheap to costly: file size, framing and JSON depth come before the parser, and
// the count limits before Reader builds anything. Either a complete bundle is returned or nullptr;
// a failure in one asset discards them all.
std::shared_ptr<ModelBundle> ModelBundle::LoadFromMemory(std::span<const std::uint8_t> bytes,
                                                         std::string* error,
                                                         const BundleLimits& limits) {
    auto fail = [&](const std::string& why) -> std::shared_ptr<ModelBundle> {
        if (error) *error = why;
        return nullptr;
    };
    if (bytes.size() > limits.maxBytes) return fail("bundle larger than the limit");
    if (bytes.size() < 20 || std::memcmp(bytes.data(), "glTF", 4) != 0)
        return fail("not a glTF binary file");
    const std::string_view json = JsonChunk(bytes);
    if (json.empty()) return fail("not a glTF binary file");
    // A recursive parser uses stack for each level, and running out of stack cannot be caught like
    // an exception, so this test has to come before the parse.
    if (text::JsonNestsTooDeep(json, limits.maxJsonDepth)) return fail("JSON nested too deep");
    try {
        tg::TinyGLTF loader;
        // All file access is replaced by functions that refuse, so whatever the JSON names, the
        // loader has only the given bytes to work with.
        tg::FsCallbacks fs{NoFileExists, NoExpand, NoRead, NoWrite, nullptr};
        loader.SetFsCallbacks(fs);
        ImageContext ctx{&limits};
        loader.SetImageLoader(DecodeImage, &ctx);
        loader.SetStoreOriginalJSONForExtrasAndExtensions(false);
        tg::Model model;
        std::string err, warn;
        if (!loader.LoadBinaryFromMemory(&model, &err, &warn, bytes.data(),
                                         static_cast<unsigned int>(bytes.size()), "")) {
            // The parser's message can quote the file at length, so only its first 200 characters
            // are passed on.
            return fail("unreadable glTF: " + err.substr(0, 200));
        }
        if (model.scenes.size() > limits.maxScenes || model.nodes.size() > limits.maxNodes ||
            model.meshes.size() > limits.maxMeshes ||
            model.accessors.size() > limits.maxAccessors ||
            model.bufferViews.size() > limits.maxBufferViews || model.buffers.size() > 4)
            return fail("bundle over a count limit");
        for (const auto& b : model.buffers)
            if (!b.uri.empty()) return fail("external buffers are not allowed");
        // The initialisers follow the order of Reader's fields, so a field added in the middle
        // must be added here too.
        Reader r{model, limits, {}, {}, {}, 0, {}, 0};
        // Parents are checked before any tree is expanded, as Node relies on it to keep shared
        // children from multiplying.
        r.CheckParents();
        r.ReadImages();
        r.ReadMaterials();
        auto bundle = std::make_shared<ModelBundle>();
        bundle->name =
            model.asset.generator.empty() ? "bundle" : model.asset.generator.substr(0, 128);
        std::set<std::string> names;
        for (const auto& scene : model.scenes) {
            if (scene.name.empty() || scene.name.size() > 256)
                return fail("asset without a usable name");
            // LoadAsset returns the first match, so a second asset of the same name could never be
            // reached.
            if (!names.insert(scene.name).second) return fail("two assets of one name");
            if (scene.nodes.size() != 1) return fail("an asset needs exactly one root node");
            auto t = std::make_shared<ModelTemplate>();
            // The root starts at depth 0, so with the default maxDepth of 24 a chain of 25 nodes
            // is accepted.
            t->root = r.Node(scene.nodes[0], 0);
            t->name = t->root.name;
            bundle->assets_.emplace_back(scene.name, std::move(t));
        }
        return bundle;
    } catch (const Fail& f) {
        return fail(f.why);
    } catch (const std::exception& e) {
        return fail(std::string("unreadable glTF: ") + e.what());
    }
}

// Writes one scene per asset, with the asset name as the scene's name. For LoadFromMemory to
// accept the result, the names must be unique and 1 to 256 bytes long, and the counts within its
// limits. The templates must not be null.
std::vector<std::uint8_t> ModelBundle::Write(
    const std::vector<std::pair<std::string, std::shared_ptr<const ModelTemplate>>>& assets) {
    Writer w;
    w.m.asset.version = "2.0";
    w.m.asset.generator = "vyr-model-gen";
    w.m.buffers.emplace_back();
    w.m.extensionsUsed = {"VYR_node", "VYR_material"};
    for (const auto& [name, t] : assets) {
        tg::Scene s;
        s.name = name;
        // The root is copied so that it can take the template's name without changing the shared
        // template; loading sets both names from this one.
        TemplateNode root = t->root;
        root.name = t->name.empty() ? root.name : t->name;
        s.nodes.push_back(w.Node(root));
        w.m.scenes.push_back(s);
    }
    w.m.defaultScene = assets.empty() ? -1 : 0;
    // A binary chunk may not be empty.
    if (w.m.buffers[0].data.empty()) w.m.buffers[0].data.assign(4, 0);
    tg::TinyGLTF writer;
    std::ostringstream out;
    writer.WriteGltfSceneToStream(&w.m, out, false, true);
    // The stream holds binary data that may contain zero bytes, so it is copied by length and not
    // as a C string.
    const std::string s = out.str();
    return std::vector<std::uint8_t>(s.begin(), s.end());
}

// Names come in the order of the file's scenes.
std::vector<std::string> ModelBundle::GetAllAssetNames() const {
    std::vector<std::string> out;
    for (const auto& [n, t] : assets_) out.push_back(n);
    return out;
}

// Compares the whole name, case included, against each asset in turn. The template is shared with
// the bundle and stays valid after the bundle is gone.
std::shared_ptr<const ModelTemplate> ModelBundle::LoadAsset(std::string_view assetName) const {
    for (const auto& [n, t] : assets_)
        if (n == assetName) return t;
    return nullptr;
}

}  // namespace engine
