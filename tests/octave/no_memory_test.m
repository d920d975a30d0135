## "Insufficient memory." in a real Octave: a process limited in address space (ulimit -v, set by
## memory_limit_check.cmake) holds F and G, then ldl_gs cannot have the buffers of its own that
## the call needs.  The refusal comes with the plug-in's message, and the buffers it did get are
## released: a small call succeeds afterwards.  With QUORVEL_MEASURE set, the script only builds
## the inputs and prints the address space they leave in use, which sets the limit.
1;

function kb = address_space_kb ()
  status = fileread ("/proc/self/status");
  kb = sscanf (status(strfind (status, "VmSize:") + 7:end), "%d", 1);
endfunction

## F without entries holds only its n + 1 column starts; G is one real column, which the library
## reads where it stands.  The call's own buffers come to 4n bytes of row counts and 8n of row
## starts, before L, the library's copy of G and the engine's scratch vector (8n each): with a
## limit of 6n bytes above what the inputs hold, the row counts fit and the row starts do not.
n = 25e6;
F = sparse (n, n);
G = ones (n, 1);
if (! isempty (getenv ("QUORVEL_MEASURE")))
  printf ("address space %d kB\n", address_space_kb ());
  exit (0);
endif

e = refusal ({F, G, 1, 0, 1}, 2);
check (! isempty (e) && strcmp (e.identifier, "quorvel:ldl_gs:noMemory")
       && strcmp (e.message, "ldl_gs: Insufficient memory."), "insufficient memory expected, got %s",
       disp (e));
clear F G;
[L, d] = ldl_gs (sparse (2, 1, 0.5, 2, 2), [2 1; 1 0], 1, 1);
check (isequal (size (L), [2 2]), "a small call after the refusal");
conclude ("no_memory_test");
