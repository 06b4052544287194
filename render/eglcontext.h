#pragma once
// An OpenGL context without a window, for tests and the command-line tool: EGL on the Mesa
// surfaceless platform (no X server needed), drawing into a framebuffer object.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "render/glbinding.h"
#include "render/glcontext.h"

// A framebuffer object with an RGBA8 colour buffer and a 24-bit depth / 8-bit stencil buffer.
// Made, used and destroyed while the context it belongs to is current.
class TOffscreenTarget {
public:
    // Needs framebuffer objects in the binding; null with the reason when the size is not
    // positive, beyond the implementation's limit, or the framebuffer is incomplete.
    static std::unique_ptr<TOffscreenTarget> Create(const TGLBinding& gl, int width, int height,
                                                    std::string* error = nullptr);
    ~TOffscreenTarget();
    TOffscreenTarget(const TOffscreenTarget&) = delete;
    TOffscreenTarget& operator=(const TOffscreenTarget&) = delete;

    // Makes this the framebuffer drawn into and read from, with a viewport covering all of it.
    void Bind() const;
    uint32_t Framebuffer() const { return framebuffer_; }
    TGLTargetSize Size() const { return size_; }
    // The colour buffer as RGBA bytes, top row first (GL stores the bottom row first). Leaves the
    // framebuffer binding and the pixel-store state as they were.
    std::vector<uint8_t> ReadPixels() const;

private:
    TOffscreenTarget() = default;

    // The entry points it needs later, copied so that the binding need not outlive the target.
    PFNGLBINDFRAMEBUFFERPROC bindFramebuffer_ = nullptr;
    PFNGLDELETEFRAMEBUFFERSPROC deleteFramebuffers_ = nullptr;
    PFNGLDELETERENDERBUFFERSPROC deleteRenderbuffers_ = nullptr;
    TGLTargetSize size_;
    uint32_t framebuffer_ = 0, colour_ = 0, depthStencil_ = 0;
};

class TEGLContextProvider : public IGLContextProvider {
public:
    // A compatibility-profile context on the surfaceless platform; null with the reason when EGL,
    // the platform or desktop OpenGL is unavailable. The context is not current afterwards.
    static std::unique_ptr<TEGLContextProvider> Create(std::string* error = nullptr);
    // Deletes the offscreen target in its own context, then the context; leaves no context
    // current on the calling thread.
    ~TEGLContextProvider() override;
    TEGLContextProvider(const TEGLContextProvider&) = delete;
    TEGLContextProvider& operator=(const TEGLContextProvider&) = delete;

    bool MakeCurrent() override;
    void DoneCurrent() override;
    TGLProc GetProcAddress(const char* name) override;
    // There is no surface to swap: always false.
    bool SetSwapInterval(int interval) override;
    // The offscreen target once SetTargetSize made one, else 0 (which is incomplete here).
    uint32_t DefaultFramebuffer() const override;
    TGLTargetSize TargetSize() const override;

    // Makes (or remakes at a new size) the offscreen target that serves as the default target.
    // The context must be current and the binding loaded in it.
    bool SetTargetSize(const TGLBinding& gl, int width, int height, std::string* error = nullptr);
    TOffscreenTarget* Target() const { return target_.get(); }

private:
    TEGLContextProvider() = default;

    void* display_ = nullptr;
    void* context_ = nullptr;
    std::unique_ptr<TOffscreenTarget> target_;
};
