// The probe of the OpenGL driver: what it offers, found by extension names
// and entry points on a current context.
#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdio>
#include <cstring>

#include "include/gl_kvl.h"
#include "platform/opengl32/opengl32.h"
#include "plugin/capabilities.h"
#include "plugin/extensions.h"
#include "plugin/gfx_window.h"

namespace {

// Plain substring search: a name matches wherever its bytes appear.
bool HasExtension(const char* list, const char* name) { return list && std::strstr(list, name) != nullptr; }

// Asks the driver of the current context for an entry point, so a context must be current. A name
// the driver does not know gives null, and callers test for that.
template <class P>
P Fetch(const char* name) {
    return reinterpret_cast<P>(wglGetProcAddress(name));
}

}  // namespace

// Keeps the unit count between 1 and kMaxTextureUnits, so an answer of 0 becomes 1 and loops over
// units stay within the window's records.
int32_t TextureUnitsFrom(int32_t answered) {
    if (answered < 1) return 1;
    return answered > kMaxTextureUnits ? kMaxTextureUnits : answered;
}

// Fills the global extension flags, entry points and capability table that the drawing code reads.
// It must run with a context current: without one glGetString returns null, which counts here as
// an empty version and no extensions.
void ProbeDriver() {
    const auto* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    std::snprintf(gDriverString, sizeof gDriverString, kDriverStringFormat, version ? version : "");
    const auto* list = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    ProbedExtensions& e = gExtensions;
    ProbedProcs& p = gProcs;
    e.swapHint = HasExtension(list, "GL_WIN_swap_hint");
    if (e.swapHint) p.addSwapHintRect = Fetch<AddSwapHintRectProc>("glAddSwapHintRectWIN");
    e.bufferRegionsUsable = 0;
    if (HasExtension(list, "GL_KTX_buffer_region")) {
        p.bufferRegionEnabled = Fetch<BufferRegionEnabledProc>("glBufferRegionEnabled");
        // Listed but switched off by the driver: no regions.
        if (p.bufferRegionEnabled && p.bufferRegionEnabled()) {
            p.newBufferRegion = Fetch<NewBufferRegionProc>("glNewBufferRegion");
            p.deleteBufferRegion = Fetch<DeleteBufferRegionProc>("glDeleteBufferRegion");
            p.readBufferRegion = Fetch<ReadBufferRegionProc>("glReadBufferRegion");
            p.drawBufferRegion = Fetch<DrawBufferRegionProc>("glDrawBufferRegion");
            // Creating, reading and drawing a region are all required. The delete entry point is
            // fetched but does not count towards the result.
            e.bufferRegionsUsable = p.newBufferRegion && p.readBufferRegion && p.drawBufferRegion;
        }
    }
    // The two HLX entry points are fetched without looking for an extension name; a null pointer
    // alone marks them as absent.
    p.drawElements = Fetch<DrawElementsHlxProc>("glDrawElementsHLX");
    CapabilityTable[kCapDrawElements] = p.drawElements ? 1 : 0;
    p.drawWireTriangles = Fetch<DrawWireTrianglesHlxProc>("glDrawWireTrianglesHLX");
    e.backBufferHint = HasExtension(list, "GL_Autodesk_valid_back_buffer_hint");
    if (e.backBufferHint) {
        p.windowBackBufferHint = Fetch<BackBufferHintProc>("glWindowBackBufferHint");
        p.validBackBufferHint = Fetch<BackBufferHintProc>("glValidBackBufferHint");
    }
    e.separateSpecular = HasExtension(list, "GL_EXT_separate_specular_color");
    e.envAdd = HasExtension(list, "GL_EXT_texture_env_add");
    e.envCombine = HasExtension(list, "GL_EXT_texture_env_combine");
    e.envCombine4 = HasExtension(list, "GL_NV_texture_env_combine4");
    e.multitexture = HasExtension(list, "GL_ARB_multitexture");
    if (e.multitexture) {
        // One unit stands if the query fails, as OpenGL then leaves the variable untouched.
        GLint units = 1;
        glGetIntegerv(GL_MAX_TEXTURE_UNITS_ARB, &units);
        // A window keeps six unit records, whatever the driver offers.
        CapabilityTable[kCapTextureUnits] = TextureUnitsFrom(units);
        p.activeTexture = Fetch<ActiveTextureProc>("glActiveTextureARB");
        p.clientActiveTexture = Fetch<ActiveTextureProc>("glClientActiveTextureARB");
        p.multiTexCoord2f = Fetch<MultiTexCoord2fProc>("glMultiTexCoord2fARB");
        p.multiTexCoord2fv = Fetch<MultiTexCoord2fvProc>("glMultiTexCoord2fvARB");
    } else {
        CapabilityTable[kCapTextureUnits] = 1;
    }
    // This copies the count after clamping, not the driver's raw answer.
    CapabilityTable[kCapTextureUnitsAnswered] = CapabilityTable[kCapTextureUnits];
    // Eight is the least number of lights OpenGL guarantees, and it stays if the query fails.
    GLint lights = 8;
    glGetIntegerv(GL_MAX_LIGHTS, &lights);
    CapabilityTable[kCapMaxLights] = lights;
}
