## Calls that end in every way -- success, a refusal before anything is allocated, a refusal of
## G's values or the engine's zero leading minor after the call's buffers exist, an overflowed
## factor after L exists -- repeated many times: the resident size of Octave must not grow with
## them.  Each call below holds about 0.2 MB of buffers of its own, so a leak on any of these
## paths would add some 60 MB over the measured rounds; the bound is 16 MB.
## Linux only (/proc/self/status); skipped under the sanitizers, whose quarantine keeps freed
## memory resident.
1;

function kb = resident_kb ()
  status = fileread ("/proc/self/status");
  kb = sscanf (status(strfind (status, "VmRSS:") + 6:end), "%d", 1);
endfunction

function rounds (count, F, G, Gc, Fc, G_nan, G_over)
  for k = 1:count
    L = ldl_gs (F, G, 1, 1, 1);              # success (one step: cheap)
    L = ldl_gs (Fc, Gc, 1, 1, 1);            # success, complex engine
    L = ldl_gs (F, G(:, 1), 1, 0, 2, "chol"); # success, the Cholesky form
    refusal ({F, G, 1, 1, 0}, 2);            # refused before any allocation
    refusal ({F, G(:, [2 2]), 1, 1, 1}, 2);  # zero leading minor: buffers made, then released
    refusal ({Fc, G(:, [2 2]), 1, 1, 1}, 1); # the same through the complex engine
    refusal ({Fc, G_nan, 1, 1, 1}, 2);       # G not finite: refused once F's buffers exist
    refusal ({F, G_over, 2, 0, 2}, 2);       # overflowed: refused once L and d exist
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

G_nan = G;
G_nan(end, 2) = NaN;
G_over = ones (n, 2);   # row 2's norm at step 2 overflows: L(:, 2) is not finite
G_over(1, 2) = 0;
G_over(2, :) = 1e200;
rounds (50, F, G, Gc, Fc, G_nan, G_over); # what Octave keeps for itself after the first calls
before = resident_kb ();
rounds (measured_rounds, F, G, Gc, Fc, G_nan, G_over);
grown = resident_kb () - before;
check (grown < bound_kb, "resident size grew by %d kB over %d rounds", grown, measured_rounds);
conclude ("no_leak_test");
