// The generic glFlush.
#pragma once

// Sends what the context has queued through its flush procedure; refused
// between glBegin and glEnd. Runs at once while a list is being compiled:
// glFlush is never recorded.
void gcFlush();
