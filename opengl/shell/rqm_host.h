// The command-queue host records of contexts and drawables. Only the fourth
// chip generation drives its commands through the command-queue client
// library; the other generations need no host record.
#pragma once

struct DrawablePrivate;

// True without doing anything on generations 1-3.
bool icdCreateDrawableRqmInterface(DrawablePrivate* drawable);
