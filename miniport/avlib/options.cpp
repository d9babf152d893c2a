// Options: until the registry is read the built-in defaults hold.
#include "miniport/avlib/options.h"

#include "miniport/avlib/context.h"

void AvReadOptions(AVLibContext* ctx) {
    AvOptions& o = ctx->options;
    o = AvOptions{};
    o.useAVLibMemHandler = 1;
    o.useAgpMemForDescriptor = 1;
    o.useSysMemForDescriptor = 1;
    o.useAgpMemForPhysicalList = 1;
    o.useAgpMemcpyForSpdif = 1;
}
