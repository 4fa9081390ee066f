#pragma once

#include <memory>
#include <string>

#include "engine/render/renderer.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;

namespace engine::platform {

struct WindowOptions {
    // The frame size; the window opens at this size and may be resized freely.
    int width = 540;
    int height = 960;
    std::string title = "Vyr";
    bool vsync = false;
    bool fullscreen = false;
};

// A desktop window that shows the renderer's frames scaled to fit, letterboxed, with smooth
// filtering. Mouse coordinates in its events arrive already in frame pixels (SDL maps them
// through the logical size).
class SdlWindow {
public:
    // nullptr, with the reason in `error`, when no window can be opened (no display).
    static std::unique_ptr<SdlWindow> Open(const WindowOptions& options, std::string* error);
    ~SdlWindow();
    SdlWindow(const SdlWindow&) = delete;
    SdlWindow& operator=(const SdlWindow&) = delete;

    // Uploads the frame when the renderer drew a new one and shows it.
    void Present(const render::Renderer& renderer);
    // The frame size changed: the window keeps its size and scales the new frame into it.
    void SetFrameSize(int width, int height);

    void SetFullscreen(bool fullscreen);
    bool fullscreen() const { return fullscreen_; }
    void SetVsync(bool vsync);
    bool vsync() const { return vsync_; }

    int frameWidth() const { return frameWidth_; }
    int frameHeight() const { return frameHeight_; }
    std::uint32_t windowId() const;

private:
    SdlWindow() = default;
    bool EnsureTexture();

    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;
    int frameWidth_ = 0;
    int frameHeight_ = 0;
    int textureWidth_ = 0;
    int textureHeight_ = 0;
    std::uint64_t uploaded_ = ~std::uint64_t{0};
    bool fullscreen_ = false;
    bool vsync_ = false;
};

}  // namespace engine::platform
