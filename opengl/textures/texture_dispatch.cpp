// The texture cells of the generic DispatchTable. The compile table copies
// them: glGenTextures, glDeleteTextures, glIsTexture and
// glAreTexturesResident run at once while a list is compiled, and so do the
// queries and glGetCompressedTexImage; the setters and the image calls are
// not recorded in lists yet either.
#include "opengl/dispatch/cell.h"
#include "opengl/textures/tex_compressed.h"
#include "opengl/textures/tex_copy.h"
#include "opengl/textures/tex_entries.h"
#include "opengl/textures/tex_image.h"
#include "opengl/textures/tex_subimage.h"
#include "opengl/textures/texgen.h"
#include "opengl/textures/texture_query.h"
#include "opengl/textures/texture_units.h"

// Stores one cell per slot and touches no other slot of the table. No slot is written twice, so
// the order of the lines carries no meaning and they are grouped by kind of call. Slot and
// function are paired by hand: many neighbours differ only in a suffix such as f, fv, i or iv, and
// a new line has to agree with its slot in both the name and the argument types.
void texFillTextureDispatch(DispatchTable& table) {
    table.cells[kSlot_BindTexture] = dispCell(&texGlBindTexture);
    // Despite its prefix this serves glGenTextures and has no part in coordinate generation. The
    // per-vertex texGen procs of texgen.h take a context and a vertex, so they do not belong in
    // this table.
    table.cells[kSlot_GenTextures] = dispCell(&texGenTextures);
    table.cells[kSlot_DeleteTextures] = dispCell(&texDeleteTextures);
    table.cells[kSlot_IsTexture] = dispCell(&texIsTexture);
    table.cells[kSlot_PrioritizeTextures] = dispCell(&texPrioritizeTextures);
    table.cells[kSlot_AreTexturesResident] = dispCell(&texAreTexturesResident);
    table.cells[kSlot_GetTexParameterfv] = dispCell(&gcGetTexParameterfv);
    table.cells[kSlot_GetTexParameteriv] = dispCell(&gcGetTexParameteriv);
    table.cells[kSlot_GetTexLevelParameterfv] = dispCell(&gcGetTexLevelParameterfv);
    table.cells[kSlot_GetTexLevelParameteriv] = dispCell(&gcGetTexLevelParameteriv);
    table.cells[kSlot_GetTexEnvfv] = dispCell(&gcGetTexEnvfv);
    table.cells[kSlot_GetTexEnviv] = dispCell(&gcGetTexEnviv);
    table.cells[kSlot_GetTexGenfv] = dispCell(&gcGetTexGenfv);
    table.cells[kSlot_GetTexGendv] = dispCell(&gcGetTexGendv);
    table.cells[kSlot_GetTexGeniv] = dispCell(&gcGetTexGeniv);
    table.cells[kSlot_GetTexImage] = dispCell(&gcGetTexImage);
    // Scalar and vector forms have separate cells because their last argument differs: a value in
    // one, a pointer in the other.
    table.cells[kSlot_TexParameterf] = dispCell(&texTexParameterf);
    table.cells[kSlot_TexParameterfv] = dispCell(&texTexParameterfv);
    table.cells[kSlot_TexParameteri] = dispCell(&texTexParameteri);
    table.cells[kSlot_TexParameteriv] = dispCell(&texTexParameteriv);
    table.cells[kSlot_TexEnvf] = dispCell(&texTexEnvf);
    table.cells[kSlot_TexEnvfv] = dispCell(&texTexEnvfv);
    table.cells[kSlot_TexEnvi] = dispCell(&texTexEnvi);
    table.cells[kSlot_TexEnviv] = dispCell(&texTexEnviv);
    table.cells[kSlot_TexBumpParameterfvKVL] = dispCell(&texTexBumpParameterfv);
    table.cells[kSlot_TexBumpParameterivKVL] = dispCell(&texTexBumpParameteriv);
    table.cells[kSlot_GetTexBumpParameterfvKVL] = dispCell(&texGetTexBumpParameterfv);
    table.cells[kSlot_GetTexBumpParameterivKVL] = dispCell(&texGetTexBumpParameteriv);
    table.cells[kSlot_TexImage1D] = dispCell(&texTexImage1D);
    table.cells[kSlot_TexImage2D] = dispCell(&texTexImage2D);
    table.cells[kSlot_TexImage3D] = dispCell(&texTexImage3D);
    table.cells[kSlot_TexSubImage1D] = dispCell(&texTexSubImage1D);
    table.cells[kSlot_TexSubImage2D] = dispCell(&texTexSubImage2D);
    table.cells[kSlot_TexSubImage3D] = dispCell(&texTexSubImage3D);
    table.cells[kSlot_CompressedTexImage1D] = dispCell(&texCompressedTexImage1D);
    table.cells[kSlot_CompressedTexImage2D] = dispCell(&texCompressedTexImage2D);
    table.cells[kSlot_CompressedTexImage3D] = dispCell(&texCompressedTexImage3D);
    table.cells[kSlot_CompressedTexSubImage1D] = dispCell(&texCompressedTexSubImage1D);
    table.cells[kSlot_CompressedTexSubImage2D] = dispCell(&texCompressedTexSubImage2D);
    table.cells[kSlot_CompressedTexSubImage3D] = dispCell(&texCompressedTexSubImage3D);
    table.cells[kSlot_GetCompressedTexImage] = dispCell(&texGetCompressedTexImage);
    // There is no 3D cell to match the sub-image group below, since OpenGL defines no
    // glCopyTexImage3D. A 3D texture is filled from the framebuffer slice by slice through
    // glCopyTexSubImage3D.
    table.cells[kSlot_CopyTexImage1D] = dispCell(&texCopyTexImage1D);
    table.cells[kSlot_CopyTexImage2D] = dispCell(&texCopyTexImage2D);
    table.cells[kSlot_CopyTexSubImage1D] = dispCell(&texCopyTexSubImage1D);
    table.cells[kSlot_CopyTexSubImage2D] = dispCell(&texCopyTexSubImage2D);
    table.cells[kSlot_CopyTexSubImage3D] = dispCell(&texCopyTexSubImage3D);
    // The three scalar cells accept only GL_TEXTURE_GEN_MODE and then call the vector function of
    // the same type, so planes can be set through the v cells alone. The double form reads its
    // values bytewise, so its pointer needs no 8-byte alignment.
    table.cells[kSlot_TexGend] = dispCell(&texTexGend);
    table.cells[kSlot_TexGendv] = dispCell(&texTexGendv);
    table.cells[kSlot_TexGenf] = dispCell(&texTexGenf);
    table.cells[kSlot_TexGenfv] = dispCell(&texTexGenfv);
    table.cells[kSlot_TexGeni] = dispCell(&texTexGeni);
    table.cells[kSlot_TexGeniv] = dispCell(&texTexGeniv);
}
