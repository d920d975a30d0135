// quorvel.h as C++.
#include "exports.h"

int main() { return call_every_export(); }
