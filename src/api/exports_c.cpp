// The plain C names, for C hosts and foreign-function callers: enumerations
// arrive as 32-bit signed integers, bool is one byte.  On Windows these are
// the DLL's only definitions: the module-definition file gives them their
// decorated names as second names.
#define TALVEC_C_INTERFACE
#include "talvec/talvec.h"

#define TALVEC_WRITE_ENTRY "TALVEC_Write"
#define TALVEC_READ_ENTRY "TALVEC_Read"
#include "api/export_bodies.inc"
