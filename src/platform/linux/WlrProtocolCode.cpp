// The window list's interface descriptions, generated from protocols/ at build time. The
// generated code is C; compiled here as C++ after the header that gives its names C linkage.
#include "wlr-foreign-toplevel-management-unstable-v1-client-protocol.h"

// The generated definitions add a visibility attribute to names the header declared without it.
#pragma GCC diagnostic ignored "-Wattributes"
#include "wlr-foreign-toplevel-management-unstable-v1-protocol.c"
