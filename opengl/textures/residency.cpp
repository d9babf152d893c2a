// Residency. The shared heap that would hold resident copies is not built
// yet, so no object ever has a heap entry: the video-memory family finds no
// memory to be had, and drawing takes the software path.
#include "opengl/textures/residency.h"

#include "opengl/shell/glcontext.h"

namespace {

// The base level changed under automatic mipmaps: the chain above it must
// be built again before the next draw.
void NoteBaseLevelChange(TexObject* t, uint32_t level, uint32_t face) {
    if (!t->params.generateMipmap || int32_t(level) != t->params.baseLevel) return;
    if (face < kTexMaxFaces) t->facePrepared[face] = 1;
    t->mipmapsStale = 1;
}

}  // namespace

void texInstallResidencyCallbacks() {}

uint32_t texResidencyState(const TexObject*) { return 0; }

void texClearReferenced(TexObject*) {}

void texSetResidencyFamily(GLContext* context, TexObject* t) {
    if (context->textures.hostTextures) {
        t->load = &texLoadHostTexture;
        t->unload = &texUnloadHostTexture;
        t->levelChanged = &texLevelChangedHost;
    } else {
        t->load = &texMakeResident;
        t->unload = &texUnloadResident;
        t->levelChanged = &texLevelChangedResident;
    }
}

// No object has a heap entry, so there is no copy to give back.
void texGiveBackResidentCopy(GLContext*, TexObject*) {}

void texDropResidency(GLContext*, TexObject* t) { t->residency = nullptr; }

uint32_t texMakeResident(GLContext* context, TexObject* t, uint32_t) {
    t->owner = context;
    return 0;
}

uint32_t texUnloadResident(GLContext*, TexObject*) { return 1; }

uint32_t texLevelChangedResident(GLContext* context, TexObject* t, uint32_t level, uint32_t face, int32_t, int32_t,
                                 int32_t, int32_t, int32_t, int32_t) {
    t->owner = context;
    NoteBaseLevelChange(t, level, face);
    return 1;
}

uint32_t texLoadHostTexture(GLContext*, TexObject* t, uint32_t) {
    // The mipmap builder is not built yet: a stale automatic chain stays
    // stale rather than being rebuilt here.
    t->hostLoaded = 1;
    return 1;
}

uint32_t texUnloadHostTexture(GLContext*, TexObject* t) {
    t->hostLoaded = 0;
    return 1;
}

uint32_t texLevelChangedHost(GLContext*, TexObject* t, uint32_t level, uint32_t face, int32_t, int32_t, int32_t,
                             int32_t, int32_t, int32_t) {
    NoteBaseLevelChange(t, level, face);
    return 1;
}
