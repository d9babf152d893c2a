// The texture cells of the generic DispatchTable. The compile table copies
// them: glGenTextures, glDeleteTextures, glIsTexture and
// glAreTexturesResident run at once while a list is compiled, and so do the
// queries; the setters are not recorded in lists yet either.
#include "opengl/dispatch/cell.h"
#include "opengl/textures/tex_entries.h"
#include "opengl/textures/texture_query.h"
#include "opengl/textures/texture_units.h"

void texFillTextureDispatch(DispatchTable& table) {
    table.cells[kSlot_BindTexture] = dispCell(&texGlBindTexture);
    table.cells[kSlot_GenTextures] = dispCell(&texGenTextures);
    table.cells[kSlot_DeleteTextures] = dispCell(&texDeleteTextures);
    table.cells[kSlot_IsTexture] = dispCell(&texIsTexture);
    table.cells[kSlot_PrioritizeTextures] = dispCell(&texPrioritizeTextures);
    table.cells[kSlot_AreTexturesResident] = dispCell(&texAreTexturesResident);
    table.cells[kSlot_ActiveTexture] = dispCell(&texActiveTexture);
    table.cells[kSlot_GetTexParameterfv] = dispCell(&gcGetTexParameterfv);
    table.cells[kSlot_GetTexParameteriv] = dispCell(&gcGetTexParameteriv);
    table.cells[kSlot_GetTexLevelParameterfv] = dispCell(&gcGetTexLevelParameterfv);
    table.cells[kSlot_GetTexLevelParameteriv] = dispCell(&gcGetTexLevelParameteriv);
    table.cells[kSlot_GetTexEnvfv] = dispCell(&gcGetTexEnvfv);
    table.cells[kSlot_GetTexEnviv] = dispCell(&gcGetTexEnviv);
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
}
