/* quorvel.h as strict C99. */
#include "exports.h"

int main(void) { return call_every_export(); }
