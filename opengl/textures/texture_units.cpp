// Texture units, targets and bindings: the unit records, their set-up and
// teardown, binding, and the object entry points (glBindTexture,
// glGenTextures, glDeleteTextures, glIsTexture, glPrioritizeTextures,
// glAreTexturesResident).
//
// Objects may be shared by contexts current on other threads: their
// reference counts change atomically, and an object is released exactly
// once, by whichever thread drops the last reference.
#include <algorithm>
#include <atomic>
#include <mutex>

#include "include/gl_kvl.h"
#include "opengl/core/errors.h"
#include "opengl/core/matrix_stack.h"
#include "opengl/core/names.h"
#include "opengl/shell/glcontext.h"
#include "opengl/swpipe/swpipe.h"
#include "opengl/textures/residency.h"
#include "opengl/textures/texture_objects.h"
#include "opengl/textures/texture_params.h"
#include "opengl/textures/texture_units.h"

namespace {

// Returns the count after the change: fetch_add yields the old value, so a count of 2 with delta
// -1 returns 1. A result of 0 therefore goes to one thread only, the one that has to release the
// object.
int32_t AddReference(TexObject* t, int32_t delta) {
    return std::atomic_ref<int32_t>(t->refCount).fetch_add(delta) + delta;
}

// The smaller of the chip's limit and the array size, so loops up to it stay inside the per-unit
// arrays. Creating the default objects and tearing them down cover all kGcMaxTextureUnits instead.
uint32_t ChipUnits(const GLContext* c) { return std::min(c->limits.maxTextureUnits, kGcMaxTextureUnits); }

bool UnitHasTargetEnabled(const GLContext* c, uint32_t unit) {
    return (c->gl.en.textureEnables[unit] & kTexTargetEnableBits) != 0;
}

struct TargetRow {
    GLenum target;
    uint32_t index;
};
// Each cube face shares the cube map's index, because the six faces belong to one object:
// GL_TEXTURE_CUBE_MAP_NEGATIVE_Z and GL_TEXTURE_CUBE_MAP both give kTexTargetCube. Proxies have
// indexes of their own, and so their own slots and default objects.
constexpr TargetRow kTargets[] = {
    {GL_TEXTURE_1D, kTexTarget1D},
    {GL_TEXTURE_2D, kTexTarget2D},
    {GL_PROXY_TEXTURE_1D, kTexTargetProxy1D},
    {GL_PROXY_TEXTURE_2D, kTexTargetProxy2D},
    {GL_TEXTURE_3D, kTexTarget3D},
    {GL_PROXY_TEXTURE_3D, kTexTargetProxy3D},
    {GL_TEXTURE_CUBE_MAP, kTexTargetCube},
    {GL_TEXTURE_CUBE_MAP_POSITIVE_X, kTexTargetCube},
    {GL_TEXTURE_CUBE_MAP_NEGATIVE_X, kTexTargetCube},
    {GL_TEXTURE_CUBE_MAP_POSITIVE_Y, kTexTargetCube},
    {GL_TEXTURE_CUBE_MAP_NEGATIVE_Y, kTexTargetCube},
    {GL_TEXTURE_CUBE_MAP_POSITIVE_Z, kTexTargetCube},
    {GL_TEXTURE_CUBE_MAP_NEGATIVE_Z, kTexTargetCube},
    {GL_PROXY_TEXTURE_CUBE_MAP, kTexTargetProxyCube},
    {GL_TEXTURE_RECTANGLE_KVL, kTexTargetRectangle},
    {GL_PROXY_TEXTURE_RECTANGLE_KVL, kTexTargetProxyRectangle},
};

// The targets glBindTexture takes: no proxies, no cube faces.
constexpr GLenum kBindTargets[] = {GL_TEXTURE_1D, GL_TEXTURE_2D, GL_TEXTURE_3D, GL_TEXTURE_CUBE_MAP,
                                   GL_TEXTURE_RECTANGLE_KVL};

// Sets the texture group and the unit's own bit together; unit 2, for example, sets the bit of
// value 4.
void MarkImageChanged(GLContext* c, uint32_t unit) {
    gcMarkGroup(c, VALIDATE_TEXTURE);
    c->validation.sub.textureUnitsDirty |= 1u << unit;
}

// Objects that outlive the context (others share the space) stop naming it
// as their owner: an eviction run from another context afterwards must not
// reach the freed context.
void ForgetOwner(GLContext* context, NameSpace* space) {
    std::lock_guard<std::mutex> guard(space->lock);
    // A count of 1 means this context is the last holder, so no other context can reach the
    // objects through this space and the walk is skipped.
    if (space->refCount <= 1) return;
    gcNamesForEachLeaf(space, [&](const NameLeaf& leaf) {
        if (!leaf.objects) return true;
        // The name range is inclusive: a leaf for names 8 to 11 has four entries, i from 0 to 3.
        // An unused entry is either null or the type's emptySlot marker, which must not be
        // dereferenced.
        for (uint32_t i = 0; i <= leaf.lastName - leaf.firstName; ++i) {
            NamedObject* o = leaf.objects[i];
            if (!o || reinterpret_cast<uintptr_t>(o) == leaf.typeDesc->emptySlot) continue;
            auto* t = static_cast<TexObject*>(o);
            if (t->owner == context) t->owner = nullptr;
        }
        return true;
    });
}

// A unit lets go of the object in one of its slots: the object a pbuffer
// lends goes back through its hook, and the binding's reference is dropped.
void ReleaseBinding(GLContext* c, TexObject* old, uint32_t unit) {
    if (!old) return;
    if (old->substitute) old = old->substitute;
    texClearReferenced(old);
    // The hook may return null, which ends the release here without dropping a reference.
    if (old->unbindHook) old = old->unbindHook(c, old, unit);
    if (!old) return;
    old->substitute = nullptr;
    // Default objects have name 0 and take no reference per binding, so only named objects give
    // one back.
    if (old->name != 0) texUnlockObject(c, old);
}

// The object of a name for a bind, with the binding's reference; creates it
// on first use. Null after a GL error.
TexObject* ObjectForBinding(GLContext* c, uint32_t index, GLuint name) {
    TextureState& s = c->textures;
    // A name another thread deletes between the insertion and the lookup
    // below is simply looked up again.
    for (int attempt = 0; attempt < 4; ++attempt) {
        // The object comes back with a reference already taken, which each path below either hands
        // to the caller or drops.
        if (TexObject* found = texLockObject(c, name)) {
            if (found->substitute) {
                TexObject* sub = found->substitute;
                // The substitute gains its reference before the found object loses its own,
                // because dropping that one could release the object the substitute was reached
                // through.
                AddReference(sub, 1);
                texUnlockObject(c, found);
                found = sub;
            }
            // An object keeps the kind it was created with, so a name first bound as 2D is refused
            // when it is later bound as 3D.
            if (uint32_t(found->targetKind) != index || found->name != name) {
                texUnlockObject(c, found);
                gcSetError(GL_INVALID_OPERATION);
                return nullptr;
            }
            return found;
        }
        TexObject* created = s.createTextureObject ? s.createTextureObject(c, name, index) : nullptr;
        if (!created) {
            gcSetError(GL_OUT_OF_MEMORY);
            return nullptr;
        }
        // After a successful insertion the loop goes round again and locks the object through the
        // space, so a new object gets the binding's reference the same way as an existing one.
        if (!gcNamesInsert(c, s.nameSpace, name, created)) {
            created->release(c, created);
            return nullptr;
        }
    }
    // Reached only when four rounds of insertion and lookup have passed without a lock succeeding.
    gcSetError(GL_OUT_OF_MEMORY);
    return nullptr;
}

}  // namespace

uint32_t texTargetIndex(GLenum target) {
    for (const TargetRow& r : kTargets)
        if (r.target == target) return r.index;
    // This value is one past the last index, so it must be tested for before it is used to index a
    // slot.
    return kTexTargetCount;
}

TexObject* texObjectForTarget(GLContext* context, GLenum target) {
    const uint32_t index = texTargetIndex(target);
    if (index == kTexTargetCount) return nullptr;
    return context->textures.units[texActiveUnit(context)].bound[index];
}

TexObject* texLockObject(GLContext* context, GLuint name) {
    // Name 0 stands for the default objects, which are held in the texture state and not in the
    // name space.
    if (name == 0) return nullptr;
    return static_cast<TexObject*>(gcNamesLockObject(context->textures.nameSpace, name));
}

// Accepts null. The call that takes the count to zero releases the object, so a caller must not
// touch it afterwards unless it holds another reference.
void texUnlockObject(GLContext* context, TexObject* texture) {
    if (!texture || AddReference(texture, -1) != 0) return;
    // A record the constructor did not make has no procedures to free it by.
    if (texture->release) texture->release(context, texture);
    else context->ws.free(texture);
}

void texNameRelease(GLContext* context, NamedObject* record) {
    texUnlockObject(context, static_cast<TexObject*>(record));
}

bool texBindTexture(GLContext* context, uint32_t index, GLuint name) {
    if (index >= kTexTargetCount) return false;
    TextureState& s = context->textures;
    const uint32_t u = texActiveUnit(context);
    // Name 0 picks the active unit's own default and takes no reference, while any other name
    // arrives with one. The new object is in hand before the slot changes, so a failed bind leaves
    // the old binding in place.
    TexObject* object = name == 0 ? s.defaults[u][index] : ObjectForBinding(context, index, name);
    if (!object) return false;
    TexObject*& slot = s.units[u].bound[index];
    TexObject* old = slot;
    slot = object;
    // Rebinding the same named object took a second reference in ObjectForBinding, so one is
    // dropped even though the slot looks unchanged. Only a default bound over itself is skipped,
    // as it took none.
    if (old != object || name != 0) ReleaseBinding(context, old, u);
    texStoreUnitBaseFormat(context, object);
    return true;
}

bool texInitTextureState(GLContext* context) {
    TextureState& s = context->textures;
    texInitTextureModule(context);
    s.pack.alignment = s.unpack.alignment = 4;
    s.targetSlots = kTexTargetCount;
    s.hostTextures = context->options.textureHostMemory != 0;
    s.levelAverages = context->options.textureLevelAverages != 0;
    for (TexUnitState& unit : s.units) {
        for (GLenum& mode : unit.genMode) mode = GL_EYE_LINEAR;
        unit.env[0].mode = GL_MODULATE;
    }
    // A space that is already set is kept, so names shared from another context survive this call.
    if (!s.nameSpace) s.nameSpace = gcNewNameSpace(context, kNameTypeTexture);
    if (!s.nameSpace) return false;
    for (uint32_t u = 0; u < kGcMaxTextureUnits; ++u) {
        for (uint32_t k = 0; k < kTexTargetCount; ++k) {
            TexObject* t = s.createTextureObject(context, 0, k);
            if (!t) return false;
            // This one reference covers both the defaults entry and the unit's slot;
            // texFreeTextureState drops it once, through the defaults entry.
            t->refCount = 1;
            s.defaults[u][k] = s.units[u].bound[k] = t;
        }
    }
    s.texturesUsable = 1;
    return true;
}

void texInitUnitDefaults(GLContext* context) {
    TextureState& s = context->textures;
    BackendProcs& b = context->backend;
    for (uint32_t u = 0; u < ChipUnits(context); ++u) {
        TexUnitState& unit = s.units[u];
        for (uint32_t k = 0; k < kTexTargetCount; ++k)
            if (b.resetTextureParameters && s.defaults[u][k]) b.resetTextureParameters(context, s.defaults[u][k]);
        unit.bumpMatrix[0] = 1.0f;
        unit.bumpMatrix[1] = unit.bumpMatrix[2] = 0.0f;
        unit.bumpMatrix[3] = 1.0f;
        for (EnvRecord& e : unit.env) {
            texDefaultEnvRecord(&e);
            if (b.setLodBias) b.setLodBias(context, &e);
        }
        texResetStateWords(s.stateWords[u]);
        // Each target's record is rebuilt from zero and its parameters are then copied into the
        // object bound there, so the unit's record and that object start out equal.
        for (uint32_t k = 0; k < kTexTargetCount; ++k) {
            TexUnitParameters& p = unit.targetParams[k];
            p = TexUnitParameters{};
            texDefaultParameters(&p.params, GL_REPEAT);
            p.trailing1 = 1.0f;
            TexObject* t = unit.bound[k];
            if (!t) continue;
            t->owner = context;
            t->params = p.params;
            t->dimensions = texKindDimensions(k);
            // The faceLevels[0] test in the loop condition passes over objects that have no level
            // array.
            for (uint32_t l = 0; l < context->limits.maxTextureLevels && t->faceLevels[0]; ++l)
                t->faceLevels[0][l]->internalFormat = 1;
        }
        for (uint32_t i = 0; i < 4; ++i) {
            unit.genMode[i] = GL_EYE_LINEAR;
            for (uint32_t j = 0; j < 4; ++j) unit.eyePlane[i][j] = unit.objectPlane[i][j] = 0.0f;
        }
        // With the planes cleared above, S now takes x (1*x + 0*y + 0*z + 0*w) and T takes y,
        // while R and Q stay zero.
        unit.eyePlane[0][0] = unit.objectPlane[0][0] = 1.0f;
        unit.eyePlane[1][1] = unit.objectPlane[1][1] = 1.0f;
        // No coordinate takes the normal yet, so swEnsureModelviewInverse finds nothing to do for
        // this unit.
        unit.normalCoordMask = 0;
        unit.eyeCoordMask = 0x3C;
    }
}

void texFreeTextureState(GLContext* context) {
    TextureState& s = context->textures;
    const uint32_t active = context->gl.en.activeTexture;
    for (uint32_t u = 0; u < kGcMaxTextureUnits; ++u) {
        // The unbind hooks run with u as the active unit, as they do in an ordinary bind; the
        // saved value is put back after the loop.
        context->gl.en.activeTexture = u;
        for (uint32_t k = 0; k < kTexTargetCount; ++k) {
            TexObject*& slot = s.units[u].bound[k];
            TexObject* def = s.defaults[u][k];
            // A default in its own slot holds no reference for the binding, so only other objects
            // are released here. Null slots and defaults are passed over, which lets this run
            // after a set-up that stopped part-way.
            if (slot && slot != def) ReleaseBinding(context, slot, u);
            slot = nullptr;
            if (def) texUnlockObject(context, def);
            s.defaults[u][k] = nullptr;
        }
        s.current[u] = nullptr;
    }
    context->gl.en.activeTexture = active;
    if (s.nameSpace) {
        // Owners are cleared while this context still holds the space, since giving up that hold
        // could free it.
        ForgetOwner(context, s.nameSpace);
        gcNamesRelease(context, s.nameSpace);
    }
    s.nameSpace = nullptr;
}

void texShareNamespace(GLContext* context, GLContext* other) {
    NameSpace* theirs = other->textures.nameSpace;
    // Returning when both contexts already use the same space keeps the release below from
    // dropping the very space that is to be kept.
    if (!theirs || theirs == context->textures.nameSpace) return;
    if (context->textures.nameSpace) gcNamesRelease(context, context->textures.nameSpace);
    gcNamesAddRef(theirs);
    context->textures.nameSpace = theirs;
}

// ---- entry points ----

void texGlBindTexture(GLenum target, GLuint texture) {
    GLContext* c = gcStateContext();
    if (!c) return;
    // This test comes before the index lookup because texTargetIndex also accepts proxies and cube
    // faces.
    if (std::find(std::begin(kBindTargets), std::end(kBindTargets), target) == std::end(kBindTargets)) {
        gcSetError(GL_INVALID_ENUM);
        return;
    }
    if (!texBindTexture(c, texTargetIndex(target), texture)) return;
    const uint32_t u = texActiveUnit(c);
    // A unit with no target enabled is neither resolved nor marked; its new binding is already
    // stored by this point.
    if (UnitHasTargetEnabled(c, u)) {
        texResolveUnitTexture(c, u);
        MarkImageChanged(c, u);
    }
}

void texGenTextures(GLsizei n, GLuint* textures) {
    GLContext* c = gcStateContext();
    if (!c) return;
    if (n < 0) {
        gcSetError(GL_INVALID_VALUE);
        return;
    }
    if (n == 0 || !textures) return;
    gcNamesGenerate(c, c->textures.nameSpace, n, textures);
}

namespace {

// Every unit's first slot holding the name goes back to the unit's default.
void UnbindEverywhere(GLContext* c, GLuint name) {
    TextureState& s = c->textures;
    for (uint32_t u = 0; u < ChipUnits(c); ++u) {
        for (uint32_t k = 0; k < kTexTargetCount; ++k) {
            TexObject*& slot = s.units[u].bound[k];
            // A named object has a single kind, which is also its slot index, so a unit holds it
            // at most once and the search can stop at the first match.
            if (!slot || slot->name != name) continue;
            TexObject* old = slot;
            if (old->unbindHook) old = old->unbindHook(c, old, u);
            if (old) texUnlockObject(c, old);
            slot = s.defaults[u][k];
            if (UnitHasTargetEnabled(c, u)) {
                MarkImageChanged(c, u);
                // The unit's resolved texture may be the object just let go, so the pointer and
                // the flags derived from it are cleared and not left until the next validation.
                s.current[u] = nullptr;
                s.samples[u] = 0;
                s.stateWords[u][0] &= ~kTexWordInUse;
            }
            break;
        }
    }
}

}  // namespace

void texDeleteTextures(GLsizei n, const GLuint* textures) {
    GLContext* c = gcStateContext();
    if (!c) return;
    if (n < 0) {
        gcSetError(GL_INVALID_VALUE);
        return;
    }
    if (n == 0 || !textures) return;
    NameSpace* space = c->textures.nameSpace;
    // Names leave the space in runs of consecutive values; nothing past
    // entry n - 1 is ever read.
    GLuint first = 0;
    // The type is 64 bits wide so that the value after name 0xFFFFFFFF is 0x100000000 and does not
    // wrap to 0.
    uint64_t next = 0;
    bool pending = false;
    // For the names 5, 6, 7, 0, 9 the run grows to first = 5, next = 8; the zero then deletes 3
    // names from 5, and 9 starts a new run that is deleted after the loop.
    for (GLsizei i = 0; i < n; ++i) {
        const GLuint name = textures[i];
        // Zero must not reach UnbindEverywhere: the default objects carry name 0, so they would
        // match and lose references. It also ends the current run.
        if (name == 0) {
            if (pending) gcNamesDeleteRange(c, space, first, GLsizei(next - first));
            pending = false;
            continue;
        }
        UnbindEverywhere(c, name);
        // The limit on the length keeps next - first within what a GLsizei can hold. A repeated
        // name is not equal to next, so it ends the run and starts another.
        if (pending && name == next && next - first < 0x7FFFFFFF) {
            ++next;
            continue;
        }
        if (pending) gcNamesDeleteRange(c, space, first, GLsizei(next - first));
        first = name;
        next = uint64_t(name) + 1;
        pending = true;
    }
    if (pending) gcNamesDeleteRange(c, space, first, GLsizei(next - first));
}

GLboolean texIsTexture(GLuint texture) {
    GLContext* c = gcStateContext();
    if (!c || texture == 0) return GL_FALSE;
    // The lock serves only as a test for an object behind the name, so its reference is given
    // straight back.
    TexObject* t = texLockObject(c, texture);
    if (!t) return GL_FALSE;
    texUnlockObject(c, t);
    return GL_TRUE;
}

void texPrioritizeTextures(GLsizei n, const GLuint* textures, const GLclampf* priorities) {
    GLContext* c = gcStateContext();
    if (!c) return;
    if (n < 0) {
        gcSetError(GL_INVALID_VALUE);
        return;
    }
    if (!textures || !priorities) return;
    for (GLsizei i = 0; i < n; ++i) {
        TexObject* t = texLockObject(c, textures[i]);
        // Name 0 and names without an object are skipped without an error.
        if (!t) continue;
        // Priorities are held to [0, 1], so 1.5 is stored as 1.
        t->priority = std::clamp(priorities[i], 0.0f, 1.0f);
        texUnlockObject(c, t);
    }
}

namespace {

// Whether a complete object would be resident: every level from 0 has
// storage, up to level 0 alone for a non-mipmap filter, the 1 x 1 level, or
// the last of the context's levels.
GLboolean LevelsHeld(const GLContext* c, const TexObject* t) {
    const bool mipmapped = texIsMipmapFilter(t->params.minFilter);
    for (uint32_t l = 0; l < c->limits.maxTextureLevels; ++l) {
        const TexLevel* r = t->levels[l];
        if (!r->data) return GL_FALSE;
        // Mipmapping samples no level past the max level.
        if (!mipmapped || (r->innerWidth <= 1 && r->innerHeight <= 1) || int32_t(l) >= t->params.maxLevel)
            return GL_TRUE;
    }
    return GL_TRUE;
}

}  // namespace

GLboolean texAreTexturesResident(GLsizei n, const GLuint* textures, GLboolean* residences) {
    GLContext* c = gcStateContext();
    if (!c) return GL_FALSE;
    if (n < 0) {
        gcSetError(GL_INVALID_VALUE);
        return GL_FALSE;
    }
    if (n == 0 || !textures || !residences) return GL_FALSE;
    GLboolean all = GL_TRUE;
    for (GLsizei i = 0; i < n; ++i) {
        TexObject* t = texLockObject(c, textures[i]);
        if (!t) {
            gcSetError(GL_INVALID_VALUE);
            return GL_FALSE;
        }
        // An incomplete object is reported as not resident even when its levels have data, and
        // LevelsHeld sees only complete ones.
        residences[i] = texCheckComplete(c, t) ? LevelsHeld(c, t) : GL_FALSE;
        if (!residences[i]) all = GL_FALSE;
        texUnlockObject(c, t);
    }
    return all;
}


void swEnsureModelviewInverse(GLContext* context) {
    // Only texture generation that takes the normal (sphere and reflection
    // maps) needs an inverse; one fresh inverse per pass is enough.
    bool needed = false;
    // A unit counts when a coordinate that takes the normal is also enabled; the loop stops at the
    // first such unit.
    for (uint32_t u = 0; u < ChipUnits(context) && !needed; ++u)
        needed = (context->gl.en.textureEnables[u] & context->textures.units[u].normalCoordMask) != 0;
    if (!needed) return;
    for (MatrixStack& stack : context->transform.modelviewStacks) {
        if (stack.top && stack.top->inverseStale) {
            gcUpdateMatrixInverse(context, stack.top);
            return;
        }
    }
}
