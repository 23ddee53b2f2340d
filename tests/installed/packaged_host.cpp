// The C++ host of the installed package: packaged_host.c compiled as C++,
// so it calls the C++ names, whose signatures carry the enumeration types.
#include "packaged_host.c"
