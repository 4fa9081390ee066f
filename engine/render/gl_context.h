#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace engine::render {

// An OpenGL ES 3.0 context of this thread. Headless runs and tests get one from EGL on Mesa's
// surfaceless platform (llvmpipe when there is no GPU), which needs no display; every frame is
// drawn into a framebuffer object and read back.
class GlContext {
public:
    virtual ~GlContext() = default;
    virtual bool MakeCurrent() = 0;
    // "OpenGL ES 3.0 Mesa ..." and the like, for the log.
    virtual std::string Describe() const = 0;

    // A surfaceless EGL context, or nullptr (with the reason logged once) when the platform
    // has none.
    static std::unique_ptr<GlContext> CreateSurfaceless();
};

// A colour + depth framebuffer of one size, with its colour attachment as a texture.
class GlFramebuffer {
public:
    GlFramebuffer() = default;
    ~GlFramebuffer();
    GlFramebuffer(const GlFramebuffer&) = delete;
    GlFramebuffer& operator=(const GlFramebuffer&) = delete;

    // (Re)creates it at this size; false when the driver refuses.
    bool Ensure(int width, int height);
    void Bind() const;
    int width() const { return width_; }
    int height() const { return height_; }
    std::uint32_t colorTexture() const { return color_; }
    // Reads the framebuffer into premultiplied ARGB32 rows top to bottom (the Cairo layout).
    void ReadArgb32(std::uint8_t* data, int stride) const;

private:
    void Release();
    std::uint32_t fbo_ = 0;
    std::uint32_t color_ = 0;
    std::uint32_t depth_ = 0;
    int width_ = 0;
    int height_ = 0;
};

// A linked vertex + fragment program; 0 and the compiler's message logged on failure.
std::uint32_t CompileGlProgram(const char* vertexSource, const char* fragmentSource,
                               const char* name);

}  // namespace engine::render
