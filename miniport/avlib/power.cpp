// Mode change and power: not built yet; notices are ignored.
#include "miniport/avlib/power.h"

#include "miniport/avlib/context.h"

uint32_t AVLibNotifyState(void*, uint32_t) { return 0; }
void AVLibSaveState(AVLibContext*, uint32_t) {}
void AVLibRestoreState(AVLibContext*) {}
void AVLibWaitDmaIdle(AVLibContext*) {}
