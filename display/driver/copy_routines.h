// The CPU routines of the host transfers, in a plain form and (for the
// formats that gain from it) a vector form bracketed by the engine's
// floating-point save, and the per-PDEV table that picks them.
#pragma once

#include "display/driver/driver.h"

namespace hlxq {

// Fills the PDEV's copy table for its bytes per pixel (1-4); the vector
// forms replace the plain ones unless flCaps disables them.
void vFillCopyTable(PDEV* pdev);

// The routine a CPU upload or download runs for a same-format copy: the
// table's, except that the 4-byte vector copy is replaced by the plain one.
CopyRoutine pfnHostCopy(const PDEV* pdev);

// The routines by name, for the table's users and its tests.
void vXlate8To8(uint8_t*, const uint8_t*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                const uint32_t*);
void vXlate8To16(uint8_t*, const uint8_t*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                 const uint32_t*);
void vXlate8To24(uint8_t*, const uint8_t*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                 const uint32_t*);
void vXlate8To32(uint8_t*, const uint8_t*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                 const uint32_t*);
void vCopy8(uint8_t*, const uint8_t*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
            const uint32_t*);
void vCopy16(uint8_t*, const uint8_t*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
             const uint32_t*);
void vCopy24(uint8_t*, const uint8_t*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
             const uint32_t*);
void vCopy32(uint8_t*, const uint8_t*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
             const uint32_t*);
void vToMono8(uint8_t*, const uint8_t*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
              const uint32_t*);
void vToMono16(uint8_t*, const uint8_t*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
               const uint32_t*);
void vToMono24(uint8_t*, const uint8_t*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
               const uint32_t*);
void vToMono32(uint8_t*, const uint8_t*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
               const uint32_t*);
void vXlate4To8(uint8_t*, const uint8_t*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                const uint32_t*);
void vXlate4To16(uint8_t*, const uint8_t*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                 const uint32_t*);
void vXlate4To24(uint8_t*, const uint8_t*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                 const uint32_t*);
void vXlate4To32(uint8_t*, const uint8_t*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                 const uint32_t*);
// Vector forms (SSE2), same results as the plain ones.
void vXlate8To8Mmx(uint8_t*, const uint8_t*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                   int32_t, const uint32_t*);
void vXlate8To16Mmx(uint8_t*, const uint8_t*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                    int32_t, const uint32_t*);
void vXlate8To24Mmx(uint8_t*, const uint8_t*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                    int32_t, const uint32_t*);
void vXlate8To32Mmx(uint8_t*, const uint8_t*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                    int32_t, const uint32_t*);
void vCopy8Mmx(uint8_t*, const uint8_t*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
               const uint32_t*);
void vCopy16Mmx(uint8_t*, const uint8_t*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                const uint32_t*);
void vCopy24Mmx(uint8_t*, const uint8_t*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                const uint32_t*);
void vCopy32Mmx(uint8_t*, const uint8_t*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                const uint32_t*);
void vToMono16Mmx(uint8_t*, const uint8_t*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                  int32_t, const uint32_t*);

}  // namespace hlxq
