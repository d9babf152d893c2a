// The host's scene records that reach a graphics window: camera, light,
// material with its texture maps, mesh face groups, and the core interface
// through which a window asks the scene for time, fog, viewports and colours.
#pragma once

#include <cstdint>

#include "platform/core/types.h"
#include "platform/host3d/geometry.h"

// Two-word class and interface identifiers of the host.
struct ClassId {
    uint32_t a, b;
};
inline bool operator==(const ClassId& x, const ClassId& y) { return x.a == y.a && x.b == y.b; }

constexpr ClassId kFogClassId = {0x10000001, 0};
constexpr ClassId kMaterialEmissionInterfaceId = {0x4F803AA8, 0x71611798};
constexpr uint32_t kCameraSuperClassId = 0x20;

// A camera: its 4 x 4 projection (row vectors) and the words after it. A
// default camera projects orthographically with the identity.
class Camera {
public:
    Camera();
    virtual ~Camera();
    Camera(const Camera&) = default;
    Camera& operator=(const Camera&) = default;
    virtual int32_t IsOrthographic() const { return orthographic; }

    float projection[4][4];
    int32_t orthographic;  // 0: perspective
    float hither, yon;     // near and far distances
    int32_t reserved[4];
};

enum LightType : int32_t { kLightOmni = 0, kLightSpot = 1, kLightDirectional = 2 };

constexpr uint32_t kAttenuationQuadratic = 0x20;
constexpr uint32_t kAttenuationInverse = 0x10;
constexpr uint32_t kAttenuationLinear = 0x2;

struct Light {
    int32_t type;
    Point3 color;
    float intensity;
    uint32_t attenuationFlags;
    float attenuationStart, attenuationEnd;
    float hotspot, falloff;  // degrees
    int32_t further[3];
    int32_t affectDiffuse, affectSpecular;
};

// One texture map of a material, bound by the window to the unit of its index.
struct TextureEntry {
    void* handle;  // a window's texture handle, or null
    uint8_t tileU, tileV, tileW;
    uint8_t colorOp, colorArg, colorScale;
    uint8_t alphaOp, alphaArg, alphaScale;
    Matrix3 transform;
};

// What a material answers for kMaterialEmissionInterfaceId.
struct MaterialEmission {
    Point3 color;
    float amount;
};

class Material {
public:
    Material();
    virtual ~Material();
    Material(const Material& other);
    Material& operator=(const Material& other);
    // The interface the material carries for `id`, or null.
    virtual void* GetInterface(ClassId id);
    // Replaces the texture maps with `count` zeroed entries.
    void SetTextureCount(int32_t count);
    int32_t TextureCount() const { return TabCount(textures); }
    TextureEntry* Textures() { return TabItems<TextureEntry>(textures); }

    Point3 ambient, diffuse, specular;
    float shininess, shininessStrength;
    float opacity;
    float selfIllumination;  // below 0: ask the emission interface
    int32_t shadeLimit;
    int32_t doubleSided;
    TabHdr* textures;  // TextureEntry
    int32_t hasEmission;
    MaterialEmission emission;
};

// A mesh's face group: material index in the low 16 bits of the first word,
// then three tables of int32 indices (vertex, normal, texture coordinate).
struct FaceGroup {
    uint32_t materialWord;
    uint32_t reserved;
    TabHdr* vertexIndices;
    TabHdr* normalIndices;
    TabHdr* texCoordIndices;
};

// A scene object as a window sees it after evaluation.
class SceneObject {
public:
    virtual ~SceneObject() = default;
    virtual uint32_t SuperClassId() const = 0;
};

// A camera object: its near (0) and far (1) environment ranges at a time.
class CameraObject : public SceneObject {
public:
    uint32_t SuperClassId() const override { return kCameraSuperClassId; }
    virtual float GetEnvRange(int32_t time, int32_t which) const;
    float envRange[2] = {0, 0};
};

struct ObjectState {
    SceneObject* object;
};

class SceneNode {
public:
    virtual ~SceneNode() = default;
    virtual ObjectState EvalWorldState(int32_t time);
    SceneObject* object = nullptr;
};

class Viewport {
public:
    virtual ~Viewport() = default;
    virtual SceneNode* GetCameraNode();
    SceneNode* cameraNode = nullptr;
};

// An atmospheric effect of the scene; fog is the one a window uses.
class AtmosphericEffect {
public:
    virtual ~AtmosphericEffect() = default;
    virtual int32_t Active(int32_t time) const;
    virtual ClassId GetClassId() const;
    virtual int32_t GetMode() const;
    virtual Point3 GetColor(int32_t time) const;
    virtual float GetAmount(int32_t which, int32_t time) const;  // which 0 or 1
    virtual int32_t AffectsBackground() const;

    int32_t active = 1;
    ClassId classId = kFogClassId;
    int32_t mode = 0;
    Point3 color = {1, 1, 1};
    float amount[2] = {0, 1};
    int32_t background = 0;
};

// The host's core interface as the graphics windows use it.
class CoreInterface {
public:
    virtual ~CoreInterface() = default;
    virtual int32_t GetTime() = 0;
    virtual int32_t NumAtmospheric() = 0;
    virtual AtmosphericEffect* GetAtmospheric(int32_t index) = 0;
    // The viewport shown in `window`, or null; release what it answers.
    virtual Viewport* GetViewportByWindow(HWND window) = 0;
    virtual void ReleaseViewport(Viewport* viewport) = 0;
    // User-interface colours: 0 normal wire, 1 selected wire.
    virtual Point3 GetUIColor(int32_t which) = 0;
};

// The scene the host keeps: a core interface answering from plain fields.
class SceneCore : public CoreInterface {
public:
    static constexpr int32_t kMaxEffects = 8;
    static constexpr int32_t kMaxViewports = 8;
    int32_t GetTime() override { return time; }
    int32_t NumAtmospheric() override { return effectCount; }
    AtmosphericEffect* GetAtmospheric(int32_t index) override;
    Viewport* GetViewportByWindow(HWND window) override;
    void ReleaseViewport(Viewport*) override {}
    Point3 GetUIColor(int32_t which) override;

    int32_t time = 0;
    int32_t effectCount = 0;
    AtmosphericEffect* effects[kMaxEffects] = {};
    int32_t viewportCount = 0;
    HWND viewportWindows[kMaxViewports] = {};
    Viewport* viewports[kMaxViewports] = {};
    Point3 uiColors[2] = {{0.5f, 0.5f, 0.5f}, {1, 0, 0}};
};

// The process's core interface: the one installed, else a process-wide
// SceneCore.
CoreInterface* GetCOREInterface();
// Installs `core` (null returns to the process-wide SceneCore).
void SetCOREInterface(CoreInterface* core);
