// How a MEX file declares mexFunction: the one symbol the environment looks up when it loads the
// file, exported while the rest of the file is built hidden.
#pragma once

#if defined(__GNUC__)
#define QUORVEL_MEX_ENTRY extern "C" __attribute__((visibility("default")))
#else
#define QUORVEL_MEX_ENTRY extern "C"
#endif
