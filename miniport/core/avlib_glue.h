// The core's side of AVLib: its context and memory in the extension, its
// start in HwInitialize, and the services the library calls back.
#pragma once

#include "miniport/core/extension.h"

namespace hlxqm {

// The context's bytes (0 when the library reports none).
uint32_t AvlibContextBytes();
// Places the context in the extension after the VSL areas.
void PlaceAvlibContext(HwDeviceExtension* e, uint8_t* at);
// Detection: the two system areas the library works in until its memory is
// placed. No context, or a failed allocation, sets DisableAVLIB.
void AllocateAvlibAreas(HwDeviceExtension* e);
// Frees the areas and the common block; the library is then unusable.
void ReleaseAvlib(HwDeviceExtension* e);
// HwInitialize: starts the library, lists its memory needs and takes its
// callbacks; without a query-interface callback the library is switched off.
void StartAvlib(HwDeviceExtension* e);
// True while the library's interrupt routine is chained (the library runs).
bool AvlibRunning(const HwDeviceExtension* e);

// Services the library calls.
AVLibContext* GetAssociatedAvLibContext(void* deviceObject);
AVLibContext* GetAvLibContext(void* hwDeviceExtension);
uint32_t ToggleWord(void* hwDeviceExtension, uint32_t flag, uint32_t* word);

}  // namespace hlxqm
