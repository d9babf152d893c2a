/* The start of an application on the simulated workstation. The application
   library's start object calls it before main(); a program never calls it
   itself.

   There is no matching end: drivers loaded while main() runs (the OpenGL
   driver) have their C++ statics destroyed by exit() before any handler
   registered at the start could run, so an orderly shut-down after main()
   would call into them. The machine ends with the program, as a machine
   that is switched off. */
#ifndef HLX_APP_BOOT_H
#define HLX_APP_BOOT_H

#ifdef __cplusplus
extern "C" {
#endif

/* Brings the machine up (the built-in default, or the file named by
   HLX_MACHINE_CONFIG), then the miniport and the display driver on it.
   A configuration that does not parse ends the program with status 2. */
void HlxApplicationStart(void);

#ifdef __cplusplus
}
#endif

#endif
