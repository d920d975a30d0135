## Calls that end in every way -- success, a refusal before anything is allocated, the engine's
## zero leading minor after the call's buffers exist -- repeated many times: the resident size of
## Octave must not grow with them.  Each call below holds about 0.2 MB of buffers of its own, so a
## leak on any of these paths would add some 60 MB over the measured rounds; the bound is 16 MB.
## Linux only (/proc/self/status); skipped under the sanitizers, whose quarantine keeps freed
## memory resident.
1;

function kb = resident_kb ()
  status = fileread ("/proc/self/status");
  kb = sscanf (status(strfind (status, "VmRSS:") + 6:end), "%d", 1);
endfunction

function rounds (count, F, G, Gc, Fc)
  for k = 1:count
    L = ldl_gs (F, G, 1, 1, 1);              # success (one step: cheap)
    L = ldl_gs (Fc, Gc, 1, 1, 1);            # success, complex engine
    refusal ({F, G, 1, 1, 0}, 2);            # refused before any allocation
    refusal ({F, G(:, [2 2]), 1, 1, 1}, 2);  # zero leading minor: buffers made, then released
    refusal ({Fc, G(:, [2 2]), 1, 1, 1}, 1); # the same through the complex engine
  endfor
endfunction

if (! isempty (getenv ("QUORVEL_SANITIZED")) || ! exist ("/proc/self/status", "file"))
  printf ("no_leak_test: skipped (sanitizers, or no /proc/self/status)\n");
  exit (0);
endif

n = 4000;
F = down_shift (n);
Fc = F * (0.5 + 0.5i);
G = randn (n, 2);
Gc = G + 1i * randn (n, 2);
measured_rounds = 300;
bound_kb = 16 * 1024;

rounds (50, F, G, Gc, Fc); # what Octave keeps for itself after the first calls
before = resident_kb ();
rounds (measured_rounds, F, G, Gc, Fc);
grown = resident_kb () - before;
check (grown < bound_kb, "resident size grew by %d kB over %d rounds", grown, measured_rounds);
conclude ("no_leak_test");
