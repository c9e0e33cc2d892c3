// Render targets: colour and shadow framebuffers, and the world's smaller target.

#include "engine/render/world_renderer_impl.h"

#include <epoxy/gl.h>

#include <array>

namespace eng::render {

namespace world {

void release(Target& t) {
    if (t.fbo) glDeleteFramebuffers(1, &t.fbo);
    if (t.color) glDeleteTextures(1, &t.color);
    if (t.depth && !t.depthShared) {
        if (t.depthTexture)
            glDeleteTextures(1, &t.depth);
        else
            glDeleteRenderbuffers(1, &t.depth);
    }
    t = Target{};
}

namespace {

void setTextureSampling(GLint filter) {
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
}

}  // namespace

// A depth renderbuffer of `w` x `h`.
GLuint depthRenderbuffer(int w, int h) {
    GLuint depth = 0;
    glGenRenderbuffers(1, &depth);
    glBindRenderbuffer(GL_RENDERBUFFER, depth);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, w, h);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    return depth;
}

// Makes `t` a colour + depth target of `w` x `h`; kept as it is when the size holds.
// With `sharedDepth` (a renderbuffer of the same size) it draws on that one instead
// of a depth buffer of its own.
void ensureColorTarget(Target& t, int w, int h, GLuint sharedDepth) {
    if (t.fbo && t.width == w && t.height == h && (!sharedDepth || t.depth == sharedDepth)) return;
    release(t);
    t.width = w;
    t.height = h;
    glGenTextures(1, &t.color);
    glBindTexture(GL_TEXTURE_2D, t.color);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    setTextureSampling(GL_LINEAR);
    glBindTexture(GL_TEXTURE_2D, 0);
    t.depthShared = sharedDepth != 0;
    t.depth = sharedDepth ? sharedDepth : depthRenderbuffer(w, h);
    glGenFramebuffers(1, &t.fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, t.fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t.color, 0);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, t.depth);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// Makes `t` the sun's square depth map of `size` texels, compared on lookup.
void ensureShadowTarget(Target& t, int size) {
    if (t.fbo && t.width == size) return;
    release(t);
    t.width = t.height = size;
    t.depthTexture = true;
    glGenTextures(1, &t.depth);
    glBindTexture(GL_TEXTURE_2D, t.depth);
    // Sixteen bits: the boxes are at most a few hundred metres deep, and the static
    // world's map covers all of it at half the memory of 24.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT16, size, size, 0, GL_DEPTH_COMPONENT,
                 GL_UNSIGNED_SHORT, nullptr);
    setTextureSampling(GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
    glBindTexture(GL_TEXTURE_2D, 0);
    glGenFramebuffers(1, &t.fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, t.fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, t.depth, 0);
    const GLenum none = GL_NONE;
    glDrawBuffers(1, &none);
    glReadBuffer(GL_NONE);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

}  // namespace world

void WorldRenderer::Impl::bindWorldTarget(bool scaled, int fw, int fh,
                                          const std::array<GLint, 4>& src) {
    if (scaled) {
        ensureColorTarget(sceneTarget, fw, fh);
        glBindFramebuffer(GL_FRAMEBUFFER, sceneTarget.fbo);
        glDepthMask(GL_TRUE);
        glClear(GL_DEPTH_BUFFER_BIT);
    } else {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }
    glViewport(src[0], src[1], src[2], src[3]);
}

void WorldRenderer::Impl::blitToWindow(const std::array<GLint, 4>& src,
                                       const std::array<GLint, 4>& dst) {
    glBindFramebuffer(GL_READ_FRAMEBUFFER, sceneTarget.fbo);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glBlitFramebuffer(src[0], src[1], src[0] + src[2], src[1] + src[3], dst[0], dst[1],
                      dst[0] + dst[2], dst[1] + dst[3], GL_COLOR_BUFFER_BIT, GL_LINEAR);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

}  // namespace eng::render
