// A malloc of the test's own that tells apart the blocks the plug-in and the engine take from the
// process heap, counts the plug-in's, and fails either kind on request.  Not built under the
// sanitizers, which bring their own malloc (LeakSanitizer then covers the leaks).
#pragma once

namespace heap_watch {

bool available();

// Finds the code of the loaded objects whose file names contain these parts.
void watch(const char *plugin, const char *engine);

void reset();         // forget the counts; fail nothing
int allocations();    // blocks the plug-in took since reset()
int live();           // of them, not yet released
void fail_plugin();   // from now on the plug-in's requests fail
void fail_engine();   // from now on the engine's requests fail

} // namespace heap_watch
