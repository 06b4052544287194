#pragma once
// The fixture the drawing tests share: an EGL surfaceless context with an offscreen target of
// kSize x kSize pixels, the GL binding and a renderer. Tests skip with the reason when no EGL
// context can be made.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "render/eglcontext.h"
#include "render/glbinding.h"
#include "render/lumargl.h"

class TGLRendererTest : public ::testing::Test {
protected:
    static constexpr int kSize = 128;

    void SetUp() override {
        std::string error;
        provider = TEGLContextProvider::Create(&error);
        if (!provider) GTEST_SKIP() << "no EGL context: " << error;
        ASSERT_TRUE(provider->MakeCurrent());
        ASSERT_TRUE(gl.Load(*provider, &error)) << error;
        ASSERT_TRUE(provider->SetTargetSize(gl, kSize, kSize, &error)) << error;
        renderer = TLumarGL::Create(*provider, &error);
        ASSERT_TRUE(renderer) << error;
    }
    void TearDown() override {
        renderer.reset();
        if (provider) provider->DoneCurrent();
    }

    std::unique_ptr<TEGLContextProvider> provider;
    TGLBinding gl;
    std::unique_ptr<TLumarGL> renderer;
};
