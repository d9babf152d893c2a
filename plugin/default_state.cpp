// The OpenGL state every window's context starts from.
#include <GL/gl.h>
#include <GL/glext.h>

#include "plugin/build_config.h"
#include "plugin/default_state.h"
#include "plugin/extensions.h"
#include "plugin/textures.h"

// MakeCurrent has to come first, because the GL calls below act on whichever context is current on
// the calling thread. Settings the window also records, activeUnit and pointSize, are written to
// both sides together.
void ApplyDefaultState(GfxWindow* w) {
    MakeCurrent(w);
    if (gExtensions.backBufferHint && gProcs.windowBackBufferHint) gProcs.windowBackBufferHint();
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    if (gExtensions.separateSpecular) glLightModeli(GL_LIGHT_MODEL_COLOR_CONTROL_EXT, GL_SEPARATE_SPECULAR_COLOR_EXT);
    // Stippled edges, the fill offset the host asks for, and one byte a row
    // for the marker glyphs and text bitmaps.
    glLineStipple(1, 0x1818);
    glPolygonOffset(1, 1);
    glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, 1);
    glDepthFunc(GL_LEQUAL);
    glEnable(GL_SCISSOR_TEST);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    const int32_t units = UsableTextureUnits();
    for (int32_t unit = 0; unit < units; ++unit) {
        // UsableTextureUnits answers more than 1 only when activeTexture is non-null, so with a
        // single unit the pointer is left alone.
        if (units > 1) gProcs.activeTexture(GL_TEXTURE0 + static_cast<uint32_t>(unit));
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(TextureMinFilter(false)));
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, static_cast<GLint>(TextureMagFilter()));
    }
    if (units > 1) {
        // The loop leaves the last unit selected, so unit 0 is selected again and the record made
        // to agree.
        gProcs.activeTexture(GL_TEXTURE0);
        w->activeUnit = 0;
    }
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_FASTEST);
    glPointSize(6);
    w->pointSize = 6;
    // Starting from 1 keeps smoothing off if the query writes nothing; otherwise the driver's
    // largest size must reach 6.
    GLfloat range[2] = {1, 1};
    glGetFloatv(GL_POINT_SIZE_RANGE, range);
    if (range[1] >= 6) glEnable(GL_POINT_SMOOTH);
    glFogi(GL_FOG_MODE, GL_LINEAR);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_NORMAL_ARRAY);
}
