// The boundary data file, built into the program so that a lookup needs no file at run time.
// QUARVIX_ZONE_BOUNDARIES is its path, set by the build.
asm(".section .rodata\n"
    ".balign 16\n"
    ".globl quarvix_zone_boundaries_begin\n"
    "quarvix_zone_boundaries_begin:\n"
    ".incbin \"" QUARVIX_ZONE_BOUNDARIES
    "\"\n"
    ".globl quarvix_zone_boundaries_end\n"
    "quarvix_zone_boundaries_end:\n"
    ".previous\n");
