// The library's placeholder entry.
#include "layout.hpp"
#include "quorvel.h"

extern "C" {

/* exported for the host's loader; does nothing */
void ldl_gs(void) {}

}
