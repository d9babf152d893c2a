// The accumulation set-up in the test build: each call is logged with its
// context among the other neighbour calls, and the record it was given is
// kept; the shipped set-up then runs.
#pragma once

struct SwBuffer;

// The record of the last call (null before any).
SwBuffer* recordedAccumRecord();
