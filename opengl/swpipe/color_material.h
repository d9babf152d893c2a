// Colour material: while GL_COLOR_MATERIAL is on, every change of the
// current colour is copied into one material colour of one or both faces,
// with the scene colour, material alpha and light products that derive from
// it, so the lighting procs see the new material at the next vertex.
#pragma once

#include "opengl/swpipe/lighting.h"

struct GLContext;

// Current-colour-changed procs.
void swColorMaterialOneFace(GLContext* context);
void swColorMaterialBothFaces(GLContext* context);

// Apply procs: a face's material record and its derived record.
void swColorMaterialAmbient(GLContext* context, MaterialRecord* material, SwMaterialRecord* derived);
void swColorMaterialDiffuse(GLContext* context, MaterialRecord* material, SwMaterialRecord* derived);
void swColorMaterialSpecular(GLContext* context, MaterialRecord* material, SwMaterialRecord* derived);
void swColorMaterialEmission(GLContext* context, MaterialRecord* material, SwMaterialRecord* derived);
void swColorMaterialAmbientDiffuse(GLContext* context, MaterialRecord* material, SwMaterialRecord* derived);

// The GL_COLOR_MATERIAL step of swPickLightingProcs: the colour-changed
// proc, its target and the apply proc for the face and mode.
void swPickColorMaterialProcs(GLContext* context);
