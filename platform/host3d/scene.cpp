/*
 * Gives the scene records their behaviour, mostly by answering from public fields; the time
 * arguments are ignored. Material is the one record here that manages memory: it creates, copies
 * and frees its texture table. Windows reach the scene through GetCOREInterface, which answers the
 * installed core or the built-in SceneCore, and from there go on to effects, viewports and
 * colours.
 */
#include "platform/host3d/scene.h"

#include <cstring>

Camera::Camera() : projection{}, orthographic(1), hither(1.0f), yon(1000.0f), reserved{} {
    for (int i = 0; i < 4; ++i) projection[i][i] = 1.0f;
}

Camera::~Camera() = default;

Material::Material()
    : ambient{0.2f, 0.2f, 0.2f},
      diffuse{0.8f, 0.8f, 0.8f},
      specular{0, 0, 0},
      shininess(0),
      shininessStrength(0),
      opacity(1.0f),
      selfIllumination(0),
      shadeLimit(2),
      doubleSided(0),
      textures(nullptr),
      hasEmission(0),
      emission{{0, 0, 0}, 0} {}

// Only the table is freed; nothing here releases the texture handles its entries hold.
Material::~Material() { TabFree(textures); }

// The pointer must be null first, because the assignment frees whatever table it finds.
Material::Material(const Material& other) : textures(nullptr) { *this = other; }

Material& Material::operator=(const Material& other) {
    if (this == &other) return *this;
    // The copy is made before the old table is freed. An empty source gives a null table and skips
    // the memcpy; otherwise the entries are copied bytewise, so both materials hold the same
    // texture handles.
    TabHdr* copy = TabCreate(other.TextureCount(), sizeof(TextureEntry));
    if (copy)
        std::memcpy(TabItems<TextureEntry>(copy), TabItems<TextureEntry>(other.textures),
                    sizeof(TextureEntry) * static_cast<size_t>(copy->count));
    TabFree(textures);
    ambient = other.ambient;
    diffuse = other.diffuse;
    specular = other.specular;
    shininess = other.shininess;
    shininessStrength = other.shininessStrength;
    opacity = other.opacity;
    selfIllumination = other.selfIllumination;
    shadeLimit = other.shadeLimit;
    doubleSided = other.doubleSided;
    textures = copy;
    hasEmission = other.hasEmission;
    emission = other.emission;
    return *this;
}

void* Material::GetInterface(ClassId id) {
    // The answer points into this material: it shows later edits and must not outlive it.
    if (id == kMaterialEmissionInterfaceId && hasEmission) return &emission;
    return nullptr;
}

// Old entries are not carried over, and pointers obtained from Textures() before the call dangle.
void Material::SetTextureCount(int32_t count) {
    TabFree(textures);
    textures = TabCreate(count, sizeof(TextureEntry));
}

// Any non-zero `which` means far, so the index stays within the two entries.
float CameraObject::GetEnvRange(int32_t, int32_t which) const { return envRange[which ? 1 : 0]; }

ObjectState SceneNode::EvalWorldState(int32_t) { return {object}; }

SceneNode* Viewport::GetCameraNode() { return cameraNode; }

int32_t AtmosphericEffect::Active(int32_t) const { return active; }
ClassId AtmosphericEffect::GetClassId() const { return classId; }
int32_t AtmosphericEffect::GetMode() const { return mode; }
Point3 AtmosphericEffect::GetColor(int32_t) const { return color; }
float AtmosphericEffect::GetAmount(int32_t which, int32_t) const { return amount[which ? 1 : 0]; }
int32_t AtmosphericEffect::AffectsBackground() const { return background; }

AtmosphericEffect* SceneCore::GetAtmospheric(int32_t index) {
    // The count is a public field that may be set above the array's size, so both limits are
    // checked.
    if (index < 0 || index >= effectCount || index >= kMaxEffects) return nullptr;
    return effects[index];
}

Viewport* SceneCore::GetViewportByWindow(HWND window) {
    for (int32_t i = 0; i < viewportCount && i < kMaxViewports; ++i)
        if (viewportWindows[i] == window) return viewports[i];
    return nullptr;
}

Point3 SceneCore::GetUIColor(int32_t which) { return uiColors[which ? 1 : 0]; }

namespace {
SceneCore gProcessScene;
// Not owned: whoever installs a core keeps it alive until it is replaced.
CoreInterface* gInstalledCore = nullptr;
}  // namespace

CoreInterface* GetCOREInterface() { return gInstalledCore ? gInstalledCore : &gProcessScene; }

void SetCOREInterface(CoreInterface* core) { gInstalledCore = core; }
