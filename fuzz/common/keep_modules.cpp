// Linked into the libFuzzer build only. libFuzzer keeps the coverage
// counters of every instrumented library it saw load and clears them before
// each input, so no library may leave the address space once loaded: closing
// one does nothing here. (The module loader then loads a private copy when a
// library is asked for again, as it does for a second simulated process.)
extern "C" int dlclose(void*) { return 0; }
