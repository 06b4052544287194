#pragma once
// What the renderer needs from whoever owns its OpenGL context. The program window hands it the
// context of its GL widget; tests and the command-line tool hand it an EGL context without a window.
// The renderer never creates or destroys contexts itself: it makes the provider's context current
// before touching GL and draws into the provider's default target.

#include <cstdint>

// A GL entry point as the window system returns it; cast to the real signature before calling.
using TGLProc = void (*)();

struct TGLTargetSize {
    int width = 0, height = 0;
    friend bool operator==(const TGLTargetSize&, const TGLTargetSize&) = default;
};

class IGLContextProvider {
public:
    virtual ~IGLContextProvider() = default;

    // Makes the context current on the calling thread; false when that fails.
    virtual bool MakeCurrent() = 0;
    // Leaves no context current on the calling thread.
    virtual void DoneCurrent() = 0;
    // The address of a GL entry point by name. Window systems answer non-null even for names the
    // implementation lacks, so callers decide what is present from the extension string, never
    // from the pointer.
    virtual TGLProc GetProcAddress(const char* name) = 0;
    // Frames to wait between buffer swaps (0 = do not wait); false when the target cannot do it.
    virtual bool SetSwapInterval(int interval) = 0;

    // The framebuffer object the renderer draws into when it draws "to the screen": 0 for a plain
    // window, the widget's or the offscreen target's object otherwise.
    virtual uint32_t DefaultFramebuffer() const = 0;
    // Size of that target in device pixels.
    virtual TGLTargetSize TargetSize() const = 0;
};
