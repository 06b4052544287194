#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <png.h>
#include <unistd.h>

#include "render/eglcontext.h"
#include "render/tests/gltest.h"
#include "render/glbinding.h"
#include "render/png.h"

// Mesa keeps a few bytes of every ARB program string it rejects, which would fail the leak check
// of sanitized builds in the test of failed compiles. The driver is built without frame pointers,
// so the stack of such an allocation ends inside the driver and only the module name can single
// it out. Our own allocations have our frames on top and stay checked.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:swrast_dri.so\nleak:libgallium\n";
}

// --- Implementation strings (no GL needed) ---

TEST(GLExtensions, MatchOnlyWholeNames) {
    struct Case {
        const char* list;
        const char* name;
        bool found;
    };
    const Case cases[] = {
        {"GL_ARB_vertex_program", "GL_ARB_vertex_program", true},
        {"GL_ARB_vertex_program_foo", "GL_ARB_vertex_program", false},
        {"XGL_ARB_vertex_program", "GL_ARB_vertex_program", false},
        {"GL_ARB_vertex_program GL_ARB_multitexture", "GL_ARB_vertex_program", true},
        {"GL_ARB_multitexture GL_ARB_vertex_program", "GL_ARB_vertex_program", true},
        {"GL_A GL_ARB_vertex_program GL_B", "GL_ARB_vertex_program", true},
        {"GL_ARB_multitexture GL_ARB_vertex_program ", "GL_ARB_vertex_program", true},
        {"GL_ARB_vertex_program_foo GL_ARB_vertex_program", "GL_ARB_vertex_program", true},
        {"GL_ARB_vertex_program_foo GL_XARB_vertex_program GL_ARB_vertex_programs", "GL_ARB_vertex_program", false},
        {"GL_ARB_vertex_program", "GL_ARB_vertex", false},
        {"", "GL_ARB_vertex_program", false},
        {"GL_ARB_vertex_program", "", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HasExtension(c.list, c.name), c.found) << "'" << c.name << "' in '" << c.list << "'";
}

TEST(GLExtensions, VersionAndCapabilitiesFromStrings) {
    int major = -1, minor = -1;
    EXPECT_TRUE(ParseGLVersion("4.5 (Compatibility Profile) Mesa 22.3.6", &major, &minor));
    EXPECT_EQ(major, 4);
    EXPECT_EQ(minor, 5);
    EXPECT_TRUE(ParseGLVersion("2.1", &major, &minor));
    EXPECT_EQ(major * 10 + minor, 21);
    EXPECT_FALSE(ParseGLVersion("OpenGL ES 3.2 Mesa", &major, &minor));
    EXPECT_FALSE(ParseGLVersion("4", &major, &minor));

    const char* all = "GL_ARB_multitexture GL_ARB_vertex_program GL_ARB_fragment_program GL_ARB_window_pos";
    struct Case {
        const char* version;
        const char* extensions;
        const char* renderer;
        bool vertex, fragment, multitexture, windowPos, fbo, quirk, advanced;
    };
    const Case cases[] = {
        {"4.5 (Compatibility Profile) Mesa 22.3.6", all, "llvmpipe (LLVM 15.0.6, 256 bits)",
         true, true, true, true, true, false, true},
        {"2.1", "GL_ARB_vertex_program_foo GL_ARB_fragment_program_shadow GL_ARB_multitexture", "Mesa",
         false, false, true, false, false, false, false},
        {"2.1", "GL_ARB_framebuffer_object GL_ARB_vertex_program", "ATI RADEON 9700",
         true, false, false, false, true, true, false},
        {"1.5", "", "FireGL V3100", false, false, false, false, false, true, false},
        {"3.0", "", "AMD Radeon RX", false, false, false, false, true, true, false},
    };
    for (const Case& c : cases) {
        const TGLCapabilities caps = ReadCapabilities(c.version, c.extensions, c.renderer);
        SCOPED_TRACE(std::string(c.version) + " / " + c.extensions + " / " + c.renderer);
        EXPECT_EQ(caps.vertexPrograms, c.vertex);
        EXPECT_EQ(caps.fragmentPrograms, c.fragment);
        EXPECT_EQ(caps.multitexture, c.multitexture);
        EXPECT_EQ(caps.windowPos, c.windowPos);
        EXPECT_EQ(caps.framebufferObjects, c.fbo);
        EXPECT_EQ(caps.materialQuirk, c.quirk);
        EXPECT_EQ(caps.AdvancedShading(), c.advanced);
    }
}

// --- PNG files (no GL needed) ---

namespace {

std::filesystem::path TempDir(const char* what) {
    auto dir = std::filesystem::temp_directory_path() /
               ("lumarind-" + std::string(what) + "-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

} // namespace

TEST(PNG, WrittenPixelsReadBackAndReplaceTheOldFileWholly) {
    const auto dir = TempDir("png");
    const std::string path = (dir / "picture.png").string();
    { std::ofstream(path) << "an older file"; }
    // Not square, every byte different along a row and down a column, alpha varying too.
    const int w = 5, h = 3;
    std::vector<uint8_t> rgba(size_t(w) * h * 4);
    for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = uint8_t(i * 7 + 3);
    std::string error;
    ASSERT_TRUE(WritePNG(path, w, h, rgba.data(), &error)) << error;
    int rw = 0, rh = 0;
    EXPECT_EQ(ReadPNG(path, &rw, &rh), rgba);
    EXPECT_EQ(rw, w);
    EXPECT_EQ(rh, h);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1) << "no temporary file left";

    const std::string nowhere = (dir / "missing" / "x.png").string();
    EXPECT_FALSE(WritePNG(nowhere, w, h, rgba.data(), &error));
    EXPECT_NE(error.find(nowhere), std::string::npos) << error;
    EXPECT_FALSE(WritePNG(path, 0, h, rgba.data(), &error));
    EXPECT_EQ(ReadPNG(path, &rw, &rh), rgba) << "a failed write leaves the old picture";
    std::filesystem::remove_all(dir);
}

// --- A real context ---

namespace {

struct TColour {
    uint8_t r, g, b, a;
    friend bool operator==(const TColour&, const TColour&) = default;
};

std::ostream& operator<<(std::ostream& os, const TColour& c) {
    return os << '(' << int(c.r) << ", " << int(c.g) << ", " << int(c.b) << ", " << int(c.a) << ')';
}

TColour PixelAt(const std::vector<uint8_t>& rgba, int width, int x, int y) {
    const uint8_t* p = rgba.data() + (size_t(y) * width + x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

class GLTest : public TGLContextTest {
protected:
    // A target of the given size, bound, with a pixel-exact orthographic projection (GL
    // coordinates: origin bottom left).
    TOffscreenTarget& Target(int w, int h) {
        std::string error;
        EXPECT_TRUE(provider->SetTargetSize(gl, w, h, &error)) << error;
        provider->Target()->Bind();
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(0, w, 0, h, -10, 10);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        return *provider->Target();
    }
};

} // namespace

TEST_F(GLTest, ContextIsCompatibilityProfileWithWhatTheRendererNeeds) {
    const TGLCapabilities& caps = gl.Caps();
    EXPECT_GE(caps.major * 10 + caps.minor, 30) << gl.Version();
    EXPECT_TRUE(caps.framebufferObjects);
    EXPECT_FALSE(gl.Renderer().empty());
    // The list joined from the single names agrees with what the old single string says.
    const char* single = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    ASSERT_NE(single, nullptr) << "a compatibility context still has the single string";
    EXPECT_EQ(HasExtension(single, "GL_ARB_multitexture"), caps.multitexture);
    EXPECT_EQ(HasExtension(single, "GL_ARB_vertex_program"), caps.vertexPrograms);
    EXPECT_TRUE(HasExtension(gl.Extensions(), "GL_ARB_framebuffer_object"));
    EXPECT_FALSE(provider->SetSwapInterval(0)) << "no surface to swap";
    if (caps.multitexture) {
        EXPECT_NE(gl.ActiveTextureARB, nullptr);
    }

    // Without a current context there is nothing to read.
    provider->DoneCurrent();
    TGLBinding none;
    std::string error;
    EXPECT_FALSE(none.Load(*provider, &error));
    EXPECT_FALSE(error.empty());
}

TEST_F(GLTest, SecondContextOutlivesTheFirst) {
    std::string error;
    auto other = TEGLContextProvider::Create(&error);
    ASSERT_TRUE(other) << error;
    provider.reset(); // the display both share must stay usable for the other context
    ASSERT_TRUE(other->MakeCurrent());
    ASSERT_TRUE(gl.Load(*other, &error)) << error;
    ASSERT_TRUE(other->SetTargetSize(gl, 4, 4, &error)) << error;
    other->Target()->Bind();
    glClearColor(0, 1, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    EXPECT_EQ(PixelAt(other->Target()->ReadPixels(), 4, 3, 3), (TColour{0, 255, 0, 255}));
    other->DoneCurrent();
}

TEST_F(GLTest, OffscreenTargetIsTheDefaultTargetAndReadsBackItsClearColour) {
    EXPECT_EQ(provider->DefaultFramebuffer(), 0u);
    EXPECT_EQ(provider->TargetSize(), TGLTargetSize{});
    TOffscreenTarget& target = Target(7, 5);
    EXPECT_NE(provider->DefaultFramebuffer(), 0u);
    EXPECT_EQ(provider->DefaultFramebuffer(), target.Framebuffer());
    EXPECT_EQ(provider->TargetSize(), (TGLTargetSize{7, 5}));
    GLint depthBits = 0, stencilBits = 0;
    glGetIntegerv(GL_DEPTH_BITS, &depthBits);
    glGetIntegerv(GL_STENCIL_BITS, &stencilBits);
    EXPECT_GE(depthBits, 24);
    EXPECT_GE(stencilBits, 8);

    glClearColor(0.2f, 0.4f, 0.6f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    glPixelStorei(GL_PACK_ALIGNMENT, 8); // a caller's own setting must not skew the rows
    const std::vector<uint8_t> pixels = target.ReadPixels();
    ASSERT_EQ(pixels.size(), size_t(7 * 5 * 4));
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x) ASSERT_EQ(PixelAt(pixels, 7, x, y), (TColour{51, 102, 153, 255})) << x << ", " << y;
    GLint alignment = 0;
    glGetIntegerv(GL_PACK_ALIGNMENT, &alignment);
    EXPECT_EQ(alignment, 8);
    EXPECT_TRUE(CheckGL("read back"));

    // Resizing makes a new target of the new size.
    Target(3, 9);
    EXPECT_EQ(provider->TargetSize(), (TGLTargetSize{3, 9}));
    EXPECT_EQ(provider->Target()->ReadPixels().size(), size_t(3 * 9 * 4));
}

TEST_F(GLTest, OffscreenTargetRejectsImpossibleSizes) {
    GLint limit = 0;
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &limit);
    const int sizes[][2] = {{0, 4}, {4, 0}, {-1, 4}, {limit + 1, 1}};
    for (const auto& s : sizes) {
        std::string error;
        EXPECT_EQ(TOffscreenTarget::Create(gl, s[0], s[1], &error), nullptr) << s[0] << " x " << s[1];
        EXPECT_FALSE(error.empty());
    }
    EXPECT_TRUE(CheckGL("rejected sizes"));
}

TEST_F(GLTest, TriangleCoversItsPixelsTopRowFirst) {
    const int w = 64, h = 48;
    TOffscreenTarget& target = Target(w, h);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // Right angle at the bottom left (GL coordinates), away from every corner.
    glColor3ub(255, 64, 0);
    glBegin(GL_TRIANGLES);
    glVertex2i(8, 4);
    glVertex2i(56, 4);
    glVertex2i(8, 40);
    glEnd();
    ASSERT_TRUE(CheckGL("triangle"));
    const std::vector<uint8_t> pixels = target.ReadPixels();
    const TColour red{255, 64, 0, 255}, black{0, 0, 0, 255};
    // Probes are in picture coordinates: row 0 is the top, GL row h - 1.
    struct Probe {
        int x, y;
        TColour expected;
    };
    const Probe probes[] = {
        {16, h - 1 - 10, red},   // just inside the right angle
        {40, h - 1 - 8, red},    // along the bottom edge
        {10, h - 1 - 30, red},   // up the left edge
        {16, 10, black},         // where a picture stored bottom row first would show red
        {50, h - 1 - 36, black}, // beyond the long edge
        {0, 0, black},
        {w - 1, 0, black},
        {0, h - 1, black},
        {w - 1, h - 1, black},
    };
    for (const Probe& p : probes) EXPECT_EQ(PixelAt(pixels, w, p.x, p.y), p.expected) << p.x << ", " << p.y;

    // And the same picture goes through a PNG file unchanged.
    const auto dir = TempDir("glpng");
    const std::string path = (dir / "triangle.png").string();
    std::string error;
    ASSERT_TRUE(WritePNG(path, w, h, pixels.data(), &error)) << error;
    int rw = 0, rh = 0;
    EXPECT_EQ(ReadPNG(path, &rw, &rh), pixels);
    std::filesystem::remove_all(dir);
}

TEST_F(GLTest, DepthBufferHidesFartherFaces) {
    TOffscreenTarget& target = Target(8, 8);
    glClearColor(0, 0, 0, 1);
    glClearDepth(1.0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    // Near blue square first, then a far red one over the whole target.
    glColor3ub(0, 0, 255);
    glRecti(0, 0, 4, 8);
    glTranslatef(0, 0, -5); // farther from the viewer (it looks down -z)
    glColor3ub(255, 0, 0);
    glRecti(0, 0, 8, 8);
    glDisable(GL_DEPTH_TEST);
    const std::vector<uint8_t> pixels = target.ReadPixels();
    EXPECT_EQ(PixelAt(pixels, 8, 1, 4), (TColour{0, 0, 255, 255}));
    EXPECT_EQ(PixelAt(pixels, 8, 6, 4), (TColour{255, 0, 0, 255}));
}

TEST_F(GLTest, ErrorCheckReportsTheFirstErrorAndClearsThemAll) {
    EXPECT_EQ(TakeGLError(), GLenum(GL_NO_ERROR));
    glEnable(0x7FFF);  // invalid enumerant
    glLineWidth(-1.0f); // invalid value
    std::string error;
    EXPECT_FALSE(CheckGL("LineTo", &error));
    EXPECT_EQ(error, "LineTo: invalid enumerant");
    EXPECT_TRUE(CheckGL("LineTo", &error)) << "both errors were cleared";
    EXPECT_STREQ(GLErrorText(GL_INVALID_VALUE), "invalid value");
}

TEST_F(GLTest, ARBProgramsCompileAndABadOneLeavesNoErrorPending) {
    if (!gl.Caps().vertexPrograms || !gl.Caps().fragmentPrograms)
        GTEST_SKIP() << "no ARB vertex and fragment programs in " << gl.Renderer();
    struct Case {
        GLenum target;
        const char* source;
        bool ok;
    };
    const Case cases[] = {
        {GL_VERTEX_PROGRAM_ARB, "!!ARBvp1.0\nMOV result.position, vertex.position;\nEND\n", true},
        {GL_VERTEX_PROGRAM_ARB, "!!ARBvp1.0\nMOV result.position, nowhere;\nEND\n", false},
        {GL_VERTEX_PROGRAM_ARB, "not a program", false},
        {GL_FRAGMENT_PROGRAM_ARB, "!!ARBfp1.0\nMOV result.color, fragment.color;\nEND\n", true},
        {GL_FRAGMENT_PROGRAM_ARB, "!!ARBfp1.0\nFOO result.color;\nEND\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        // The program bound before stays bound, whether the compile succeeds or not.
        GLuint bound = 0;
        gl.GenProgramsARB(1, &bound);
        gl.BindProgramARB(c.target, bound);
        GLuint program = 0;
        std::string error;
        EXPECT_EQ(CompileARBProgram(gl, c.target, c.source, &program, &error), c.ok) << error;
        EXPECT_TRUE(CheckGL("after compile", &error)) << error;
        GLint now = 0;
        gl.GetProgramivARB(c.target, GL_PROGRAM_BINDING_ARB, &now);
        EXPECT_EQ(GLuint(now), bound);
        if (c.ok) {
            EXPECT_NE(program, 0u);
            EXPECT_TRUE(gl.IsProgramARB(program));
            gl.DeleteProgramsARB(1, &program);
        } else {
            EXPECT_EQ(program, 0u);
            EXPECT_NE(error.find("ARB program"), std::string::npos);
        }
        gl.DeleteProgramsARB(1, &bound);
    }
    // The driver does raise an error for a rejected program string, which the compile has to clear.
    GLuint raw = 0;
    gl.GenProgramsARB(1, &raw);
    gl.BindProgramARB(GL_VERTEX_PROGRAM_ARB, raw);
    const char bad[] = "not a program";
    gl.ProgramStringARB(GL_VERTEX_PROGRAM_ARB, GL_PROGRAM_FORMAT_ASCII_ARB, GLsizei(sizeof bad - 1), bad);
    EXPECT_EQ(TakeGLError(), GLenum(GL_INVALID_OPERATION));
    gl.BindProgramARB(GL_VERTEX_PROGRAM_ARB, 0);
    gl.DeleteProgramsARB(1, &raw);
}
