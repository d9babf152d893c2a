// State queries: glGetBooleanv, glGetIntegerv, glGetFloatv and glGetDoublev
// share one routine that looks the name up in one table, gathers the values
// in the form the state keeps them, and converts them once to the caller's
// type. glGetPointerv answers the client pointers.
#pragma once

#include <cstdint>

#include "include/gl_dispatch.h"

struct GLContext;

// How gathered values are held before conversion.
enum QueryKind : uint8_t {
    QUERY_FLOAT = 0,
    QUERY_INT = 3,
    QUERY_BOOL = 4,
    QUERY_NORMALIZED = 5,  // colours, normals, depth values in [-1, 1] or [0, 1]
    QUERY_FB_COLOR = 6,    // four colour components in framebuffer units
};

// The caller's type.
enum QueryType : uint32_t {
    kQueryTypeFloat = 1,
    kQueryTypeDouble = 2,
    kQueryTypeInt = 3,
    kQueryTypeBool = 4,
};

constexpr uint32_t kQueryMaxValues = 16;

// Converts n gathered values of one kind into out (float, double, GLint or
// GLboolean by type). Floats become integers rounded half away from zero;
// normalised values become floor(v * 4294964992.0 * 0.5), so 1.0 reads
// 2147482496.
void gcConvertQueryValues(GLContext* context, QueryKind kind, const void* values, QueryType type, void* out,
                          uint32_t n);

// The query routine: nothing is written inside glBegin/glEnd (GL_INVALID_OPERATION)
// or for an unknown name (GL_INVALID_ENUM).
void gcGetValues(GLenum pname, void* out, QueryType type);

void gcGetBooleanv(GLenum pname, GLboolean* out);
void gcGetIntegerv(GLenum pname, GLint* out);
void gcGetFloatv(GLenum pname, GLfloat* out);
void gcGetDoublev(GLenum pname, GLdouble* out);
// Also the EXT alias.
void gcGetPointerv(GLenum pname, GLvoid** out);

// True when the query table answers the name (for tests and benchmarks).
bool gcQueryKnowsName(GLenum pname);

// Puts the query entry points into a template DispatchTable.
void gcFillQueryDispatch(DispatchTable& table);
