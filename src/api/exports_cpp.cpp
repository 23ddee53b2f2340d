// The C++ names: signatures carry the enumeration types.  Only outside
// Windows: the Windows DLL's C++ names are the decorations of Microsoft's
// compiler, which g++ does not produce; the module-definition file exports
// them as second names of the plain C entry points (exports_c.cpp).
#if !defined(_WIN32)
#include "talvec/talvec.h"

#define TALVEC_WRITE_ENTRY "_Z12TALVEC_WritejjPj"
#define TALVEC_READ_ENTRY "_Z11TALVEC_ReadjjPj"
#include "api/export_bodies.inc"
#endif
