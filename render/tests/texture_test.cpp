#include "render/texture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "geometry/material.h"
#include "geometry/meshobj.h"
#include "geometry/picture.h"
#include "render/displaymodel.h"
#include "render/eglcontext.h"
#include "render/glyphs.h"
#include "render/lumargl.h"
#include "render/tests/gltest.h"

namespace {

struct TRGB {
    int r = 0, g = 0, b = 0;
};
int Distance(TRGB a, TRGB b) { return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)}); }

constexpr TRGB kRed{255, 0, 0}, kGreen{0, 255, 0}, kBlue{0, 0, 255}, kWhite{255, 255, 255};
constexpr int32_t kBackground = 0x402010; // r 16, g 32, b 64
constexpr TRGB kBackgroundRGB{16, 32, 64};

// A picture of width x height in four quadrants: red top left, green top right, blue bottom left,
// white bottom right (the split rounds down).
std::unique_ptr<TMemoryBMP> Checker(int width, int height) {
    auto p = std::make_unique<TMemoryBMP>(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const bool right = x >= width / 2, bottom = y >= height / 2;
            const TRGB c = bottom ? (right ? kWhite : kBlue) : (right ? kGreen : kRed);
            uint8_t* px = p->Row(y) + size_t(x) * 4;
            px[0] = uint8_t(c.b), px[1] = uint8_t(c.g), px[2] = uint8_t(c.r), px[3] = 255;
        }
    return p;
}

// Texture names in use among the first few hundred.
int LiveTextureNames() {
    int n = 0;
    for (GLuint name = 1; name < 400; ++name) n += glIsTexture(name) ? 1 : 0;
    return n;
}

class TextureTest : public TGLRendererTest {
protected:

    // A 2 x 2 square facing the front camera (model x right, z up), corners given UV points with
    // v growing upwards, as in the picture: (0, 1) at the top left, (0, 0) at the bottom left.
    void Square(TMaterial* material) {
        mesh = std::make_unique<TMeshObj>();
        const float xs[4] = {-1, 1, 1, -1}, zs[4] = {1, 1, -1, -1};
        const float us[4] = {0, 1, 1, 0}, vs[4] = {1, 1, 0, 0};
        int corners[4], uvs[4];
        for (int i = 0; i < 4; ++i) {
            corners[i] = mesh->AddVertex(TVec3{xs[i], 0, zs[i]});
            uvs[i] = mesh->AddUVVertex(us[i], vs[i]);
        }
        ASSERT_GE(mesh->AddPolygon(material, corners, false, false, 0, nullptr, uvs), 0);
        model = std::make_unique<T3DModel>();
        model->UpdateDisplayModel(*mesh);
        model->Settings.ObjectColour = 0xFFFFFF;
        renderer->ClearModels();
        renderer->AddModel(model.get());
    }

    // The only viewport: the whole target, an orthographic front view 40 pixels per unit.
    TLGLViewPort& FrontView(TLGLDrawModeSet modes) {
        renderer->ClearViewPorts();
        TLGLViewPort& v = renderer->AddViewPort();
        v.SetPane({0, 0, kSize, kSize});
        v.SetCameraPlacement(TVec3{}, 1, TVec3{}, 20);
        v.SetScaleNumerator(40);
        v.SetOrthographic(true);
        v.SetClipRange(100, 0.1);
        v.SetBackground(kBackground);
        v.SetDrawModes(modes);
        return v;
    }

    std::vector<uint8_t> Draw(TLGLDrawModeSet modes) {
        FrontView(modes);
        EXPECT_TRUE(renderer->Redraw()) << renderer->LastError();
        return provider->Target()->ReadPixels();
    }

    TRGB At(const std::vector<uint8_t>& px, const TVec3& modelPoint) const {
        const TVec3 p = renderer->ProjectDisplayPoint(ToDisplayAxes(modelPoint));
        const int x = std::clamp(int(p.x), 0, kSize - 1), y = std::clamp(int(p.y), 0, kSize - 1);
        const uint8_t* c = px.data() + (size_t(y) * kSize + size_t(x)) * 4;
        return {c[0], c[1], c[2]};
    }

    std::unique_ptr<TMeshObj> mesh;
    std::unique_ptr<T3DModel> model;
};

} // namespace

TEST(TextureSizes, SidesArePowersOfTwoWithinTheLimit) {
    struct {
        int size, limit, want;
    } const cases[] = {
        {1, 512, 1}, {0, 512, 1}, {3, 512, 4}, {6, 512, 8}, {100, 512, 128}, {512, 512, 512},
        {600, 512, 512}, {600, 300, 256}, {5000, 4096, 4096},
    };
    for (const auto& c : cases) EXPECT_EQ(TextureSide(c.size, c.limit), c.want) << c.size << " within " << c.limit;
}

TEST(TextureSizes, ScalingKeepsQuadrantsAndTheRowOrder) {
    // 6 x 6 up to 8 x 8 (nearest) and 8 x 8 down to 2 x 2 (averaged): every quadrant stays whole.
    for (auto [from, to] : {std::pair{6, 8}, {8, 2}, {6, 6}}) {
        const auto picture = Checker(from, from);
        const std::vector<uint8_t> out = ScalePixels(picture->pixels.data(), from, from, to, to);
        ASSERT_EQ(out.size(), size_t(to * to * 4));
        auto at = [&](int x, int row) {
            const uint8_t* p = out.data() + (size_t(row) * size_t(to) + size_t(x)) * 4;
            return TRGB{p[2], p[1], p[0]};
        };
        // Row 0 of the result is the picture's top row.
        for (int row = 0; row < to; ++row)
            for (int x = 0; x < to; ++x) {
                const bool right = x >= to / 2, bottom = row >= to / 2;
                const TRGB want = bottom ? (right ? kWhite : kBlue) : (right ? kGreen : kRed);
                EXPECT_EQ(Distance(at(x, row), want), 0) << from << "->" << to << " at " << x << "," << row;
            }
    }
    // Shrinking averages: a 2 x 1 row of black and white becomes one grey pixel.
    const uint8_t row[8] = {0, 0, 0, 255, 255, 255, 255, 255};
    const std::vector<uint8_t> grey = ScalePixels(row, 2, 1, 1, 1);
    EXPECT_NEAR(grey[0], 128, 1);
    EXPECT_EQ(grey[3], 255);
}

TEST_F(TextureTest, ConversionIsRefusedWithoutLeavingANameWhenTooLarge) {
    GLint maxSide = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSide);
    ASSERT_GT(maxSide, 0);
    EXPECT_LE(renderer->TextureSizeLimit(), std::min(maxSide, kDefaultTextureSizeLimit));
    const int before = LiveTextureNames();
    std::string error;
    // The proxy refuses it before any memory is asked for, so no pixels are needed.
    EXPECT_EQ(ConvertTexture(maxSide * 4, 4, nullptr, &error), 0u);
    EXPECT_EQ(error.rfind("ConvertTexture: ", 0), 0u) << error;
    EXPECT_EQ(LiveTextureNames(), before);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

    // A picture far larger than the limit is not refused but scaled into it.
    TTextureCache cache(64);
    const auto big = Checker(300, 70);
    const GLuint t = cache.Texture(*big);
    ASSERT_NE(t, 0u);
    GLint w = 0, h = 0;
    glBindTexture(GL_TEXTURE_2D, t);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
    glBindTexture(GL_TEXTURE_2D, 0);
    EXPECT_EQ(w, 64);
    EXPECT_EQ(h, 64);
    cache.Clear();
    EXPECT_FALSE(glIsTexture(t));
    EXPECT_EQ(LiveTextureNames(), before);
}

TEST_F(TextureTest, PictureIsConvertedOnceAndAgainAfterItChanges) {
    TTextureCache cache;
    auto picture = Checker(6, 6);
    const GLuint first = cache.Texture(*picture);
    ASSERT_NE(first, 0u);
    EXPECT_EQ(cache.Texture(*picture), first);
    EXPECT_EQ(cache.Conversions(), 1);

    picture->Row(0)[0] = 7; // edited in place: same size, same texture, new image
    EXPECT_EQ(cache.Texture(*picture), first);
    EXPECT_EQ(cache.Conversions(), 2);

    picture->Resize(40, 3); // a new size needs a new texture
    const GLuint resized = cache.Texture(*picture);
    EXPECT_NE(resized, 0u);
    EXPECT_EQ(cache.Conversions(), 3);
    EXPECT_EQ(cache.Count(), 1);

    TMemoryBMP empty;
    EXPECT_EQ(cache.Texture(empty), 0u);
    cache.Forget(picture.get());
    EXPECT_FALSE(glIsTexture(resized));
    EXPECT_EQ(cache.Count(), 0);
}

TEST_F(TextureTest, TexturedSquareShowsThePictureUprightAndModulated) {
    // The top row of the picture shows where v = 1: a 2 x 2 picture (red, green over blue, white)
    // and one with sides that are not powers of two, on a white material and on a yellow one (the
    // lit colour modulates the picture: blue turns black, white turns yellow).
    for (auto [width, height, yellow] : {std::tuple{2, 2, false}, {6, 10, false}, {6, 10, true}}) {
        SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height) + (yellow ? " on yellow" : " on white"));
        const auto picture = Checker(width, height);
        auto material = TMaterial::FromTemplate();
        material->FindChild(int(mkDiffuseMap))->value.picture = picture.get();
        if (yellow) material->FindChild(int(mkDiffuse))->value.f = {255, 255, 0, 0};
        material->Recompute();
        ASSERT_EQ(material->diffusePicture, picture.get());
        Square(material.get());
        const std::vector<uint8_t> px = Draw({ldmFlat, ldmTexture});
        auto tint = [&](TRGB c) { return yellow ? TRGB{c.r, c.g, 0} : c; };
        const struct {
            TVec3 at;
            TRGB want;
        } probes[] = {
            {{-0.5f, 0, 0.5f}, kRed},   {{0.5f, 0, 0.5f}, kGreen},
            {{-0.5f, 0, -0.5f}, kBlue}, {{0.5f, 0, -0.5f}, kWhite},
        };
        for (const auto& p : probes) {
            const TRGB got = At(px, p.at);
            EXPECT_LE(Distance(got, tint(p.want)), 24)
                << "at " << p.at.x << "," << p.at.z << " got " << got.r << " " << got.g << " " << got.b;
        }
        EXPECT_LE(Distance(At(px, {0, 0, 1.8f}), kBackgroundRGB), 2);
        renderer->ClearModels();
        model.reset();
        mesh.reset();
    }
}

TEST_F(TextureTest, FacesWithoutAPictureKeepTheirLitColourOverTheWhiteTexture) {
    EXPECT_TRUE(glIsTexture(renderer->WhiteTexture()));
    auto material = TMaterial::FromTemplate();
    material->FindChild(int(mkDiffuse))->value.f = {255, 128, 0, 0};
    material->Recompute();
    ASSERT_EQ(material->diffusePicture, nullptr);
    Square(material.get());
    const std::vector<uint8_t> plain = Draw({ldmFlat});
    const std::vector<uint8_t> textured = Draw({ldmFlat, ldmTexture});
    for (TVec3 at : {TVec3{-0.5f, 0, 0.5f}, TVec3{0.5f, 0, -0.5f}, TVec3{0.1f, 0, 0.1f}}) {
        const TRGB a = At(plain, at), b = At(textured, at);
        EXPECT_LE(Distance(a, b), 1) << at.x << "," << at.z;
        EXPECT_GT(a.r, 200);
        EXPECT_NEAR(a.g, 128, 12);
        EXPECT_LT(a.b, 12);
    }
}

namespace {

// What the after-draw hook writes.
struct TTextJob {
    TVec3 at;
    std::string text;
    int32_t colour = 0;
};

void DrawTextJob(TLumarGLbase& r, void* data) {
    const auto& job = *static_cast<const TTextJob*>(data);
    r.SetCurrentColor(job.colour);
    r.DrawText(job.at, job.text);
}

} // namespace

TEST_F(TextureTest, TextDrawsItsGlyphsInTheCurrentColourFromTheBaselinePoint) {
    renderer->ClearModels();
    const struct {
        std::string text;
        TVec3 at;
    } cases[] = {
        {"H", {0, 0, 0}}, {"Lg~", {-0.7f, 0.3f, 0.2f}}, {"x\nAy", {0.4f, -0.2f, 0}}, {" ", {0, 0, 0}}, {"  ", {1, 0, 0}},
    };
    constexpr int32_t kColour = 0x20D0F0; // r 240, g 208, b 32
    constexpr TRGB kColourRGB{240, 208, 32};
    for (const auto& c : cases) {
        SCOPED_TRACE("\"" + c.text + "\"");
        TTextJob job{c.at, c.text, kColour};
        std::vector<uint8_t> px;
        {
            TLGLViewPort& v = FrontView({ldmFlat});
            v.SetDrawCallbacks(DrawTextJob, &job, nullptr, nullptr);
            ASSERT_TRUE(renderer->Redraw()) << renderer->LastError();
            px = provider->Target()->ReadPixels();
        }
        // Every pixel is either the background or the text colour.
        std::vector<char> drawn(size_t(kSize) * kSize, 0);
        for (int i = 0; i < kSize * kSize; ++i) {
            const TRGB got{px[size_t(i) * 4], px[size_t(i) * 4 + 1], px[size_t(i) * 4 + 2]};
            drawn[size_t(i)] = Distance(got, kColourRGB) <= 2;
            if (!drawn[size_t(i)]) {
                ASSERT_LE(Distance(got, kBackgroundRGB), 2) << "pixel " << i % kSize << "," << i / kSize;
            }
        }
        // The glyph pixels the text should set, relative to the projected point: the baseline row
        // sits just above it, the first column at it, lines 12 pixels apart.
        const TVec3 anchor = renderer->ProjectDisplayPoint(c.at);
        std::vector<std::pair<int, int>> want;
        int line = 0, column = 0;
        for (char ch : c.text) {
            if (ch == '\n') {
                ++line, column = 0;
                continue;
            }
            const uint8_t* rows = GlyphRows(ch);
            ASSERT_NE(rows, nullptr);
            for (int r = 0; r < kGlyphRows; ++r)
                for (int b = 0; b < kGlyphWidth; ++b)
                    if ((rows[r] >> (kGlyphWidth - 1 - b)) & 1)
                        want.emplace_back(int(std::floor(anchor.x)) + column * kGlyphAdvance + b,
                                          int(std::floor(anchor.y)) - 7 + r + line * kGlyphLinePitch);
            ++column;
        }
        const int setCount = int(std::count(drawn.begin(), drawn.end(), 1));
        EXPECT_EQ(setCount, int(want.size()));
        // The same pattern, allowing the whole text to sit one pixel off the rounding.
        bool matched = false;
        for (int dy = -1; dy <= 1 && !matched; ++dy)
            for (int dx = -1; dx <= 1 && !matched; ++dx)
                matched = std::all_of(want.begin(), want.end(), [&](std::pair<int, int> p) {
                    const int x = p.first + dx, y = p.second + dy;
                    return x >= 0 && y >= 0 && x < kSize && y < kSize && drawn[size_t(y) * kSize + size_t(x)];
                });
        EXPECT_TRUE(matched) << "the glyphs are not where the text was placed";
    }
}

namespace {
void DrawMarkerJob(TLumarGLbase& r, void* data) {
    const auto& job = *static_cast<const TTextJob*>(data);
    r.SetCurrentColor(job.colour);
    r.DrawMarker(job.at);
}
} // namespace

TEST_F(TextureTest, MarkerIsAnXCentredOnItsPoint) {
    renderer->ClearModels();
    constexpr TRGB kColourRGB{240, 208, 32};
    TTextJob job{{0.3f, -0.2f, 0}, "", 0x20D0F0};
    TLGLViewPort& v = FrontView({ldmFlat});
    v.SetDrawCallbacks(DrawMarkerJob, &job, nullptr, nullptr);
    ASSERT_TRUE(renderer->Redraw()) << renderer->LastError();
    const std::vector<uint8_t> px = provider->Target()->ReadPixels();
    std::vector<std::pair<int, int>> drawn;
    for (int i = 0; i < kSize * kSize; ++i)
        if (Distance(TRGB{px[size_t(i) * 4], px[size_t(i) * 4 + 1], px[size_t(i) * 4 + 2]}, kColourRGB) <= 2)
            drawn.emplace_back(i % kSize, i / kSize);
    ASSERT_EQ(drawn.size(), 13u) << "two diagonals of seven pixels sharing the centre";
    // Both diagonals run through one centre pixel, within a pixel of the projected point.
    const TVec3 at = renderer->ProjectDisplayPoint(job.at);
    int cx = 0, cy = 0;
    for (auto [x, y] : drawn) cx += x, cy += y;
    EXPECT_NEAR(cx / 13.0, at.x, 1.5);
    EXPECT_NEAR(cy / 13.0, at.y, 1.5);
    for (auto [x, y] : drawn) EXPECT_EQ(std::abs(x - cx / 13), std::abs(y - cy / 13)) << x << "," << y;
}

TEST(Glyphs, PrintableCharactersHaveGlyphsThatFitTheirCells) {
    for (int c = 0; c < 256; ++c) {
        const uint8_t* rows = GlyphRows(char(c));
        const bool printable = c >= 32 && c <= 126;
        ASSERT_EQ(rows != nullptr, printable) << c;
        if (!printable) continue;
        int bits = 0;
        for (int r = 0; r < kGlyphRows; ++r) {
            EXPECT_EQ(rows[r] >> kGlyphWidth, 0) << "glyph " << char(c) << " row " << r;
            bits += __builtin_popcount(rows[r]);
        }
        EXPECT_EQ(bits == 0, c == ' ') << "only the space is blank: " << char(c);
        if (std::string_view("gjpqy").find(char(c)) != std::string_view::npos) {
            EXPECT_NE(rows[kGlyphRows - 1] | rows[kGlyphRows - 2], 0) << char(c) << " descends";
        }
    }
}
