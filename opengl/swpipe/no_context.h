// The no-context record: what a thread without a current context points at,
// so every GL call lands in a table whose entries return 0.
#pragma once

struct GLContext;

// Builds the record; null when the allocation fails (the load is refused).
GLContext* icdCreateNoContextRecord();
// Its destroy procedure: frees the block and answers true.
bool icdFreeAndReturnTrue(GLContext* context);
