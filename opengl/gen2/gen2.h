// The second chip generation: context layout (that of Gen1) and first stages.
#pragma once

struct GLContext;

void gen2InitContext(GLContext* context);
void gen2SetChipVariantFlags(GLContext* context);
