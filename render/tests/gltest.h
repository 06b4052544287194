#pragma once
// The fixtures the GL tests share: an EGL surfaceless context with the GL binding, and the same
// with an offscreen target of kSize x kSize pixels and a renderer. Tests skip with the reason
// when no EGL context can be made.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "render/eglcontext.h"
#include "render/glbinding.h"
#include "render/lumargl.h"

// An EGL context made current and its GL binding loaded.
class TGLContextTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        provider = TEGLContextProvider::Create(&error);
        if (!provider) GTEST_SKIP() << "no EGL context: " << error;
        ASSERT_TRUE(provider->MakeCurrent());
        ASSERT_TRUE(gl.Load(*provider, &error)) << error;
    }
    void TearDown() override {
        if (provider) provider->DoneCurrent();
    }

    std::unique_ptr<TEGLContextProvider> provider;
    TGLBinding gl;
};

// The context, a kSize x kSize target and a renderer.
class TGLRendererTest : public TGLContextTest {
protected:
    static constexpr int kSize = 128;

    void SetUp() override {
        TGLContextTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        std::string error;
        ASSERT_TRUE(provider->SetTargetSize(gl, kSize, kSize, &error)) << error;
        renderer = TLumarGL::Create(*provider, &error);
        ASSERT_TRUE(renderer) << error;
    }
    void TearDown() override {
        renderer.reset();
        TGLContextTest::TearDown();
    }

    std::unique_ptr<TLumarGL> renderer;
};
