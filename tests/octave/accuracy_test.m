## ldl_gs in a real Octave: the warning quorvel:ldl_gs:accuracy where a leading minor is near
## singular (n*eps*gamma above 1e-8) and where R is singular to working precision, none on a
## tame matrix, and the warning turned into an error leaving nothing behind.
1;

## the warnings ldl_gs gives on the Toeplitz matrix of c, as {id, message} rows
function [got, L, d] = warnings_of (c)
  [F, G, p, q] = toeplitz_generator (c);
  lastwarn ("");
  [L, d] = ldl_gs (F, G, p, q);
  [msg, id] = lastwarn ();
  got = {id, msg};
endfunction

[got, L, d] = warnings_of ([4; 1; 0.5; 0.2]);
check (isempty (got{1}), "tame: no warning, got %s", got{2});

## an order-2 minor 2e-15 from singular: pivots 2e-15, then 1e14
[got, L, d] = warnings_of ([1; 1 - 1e-15; 0.5; 0.2]);
check (strcmp (got{1}, "quorvel:ldl_gs:accuracy"), "near-singular minor: identifier %s", got{1});
check (! isempty (strfind (got{2}, "may be inaccurate")), "near-singular minor: message %s", got{2});
check (size (L, 2) == 4, "near-singular minor: the factor is still returned");

## indefinite, five: warned as well
got = warnings_of ([1; 1 - 1e-15; -0.74; -0.27; -0.24]);
check (strcmp (got{1}, "quorvel:ldl_gs:accuracy"), "indefinite five: identifier %s", got{1});

## the order-2 minor below n*eps: singular to working precision at step 2 (1-based)
try
  got = warnings_of ([1; 0.9999999999999998; 0.25]);
  check (strcmp (got{1}, "quorvel:ldl_gs:accuracy"), "singular: identifier %s", got{1});
  check (! isempty (strfind (got{2}, "singular to working precision")), "singular: %s", got{2});
  check (! isempty (strfind (got{2}, "beyond step 2")), "singular: the step, %s", got{2});
catch err
  check (strcmp (err.identifier, "quorvel:ldl_gs:zeroLeadingMinor"), "singular: %s", err.message);
end_try_catch

## numerically singular with d of both signs: the Gaussian kernel, whose pivots rounding lifts
## off zero; the growth stays small, the weak pivot warns
got = warnings_of (exp (-(0.2 * (0:49)') .^ 2));
check (strcmp (got{1}, "quorvel:ldl_gs:accuracy"), "Gaussian kernel: identifier %s", got{1});

## the warning as an error: raised, with the identifier
[F, G, p, q] = toeplitz_generator ([1; 1 - 1e-15; 0.5; 0.2]);
warning ("error", "quorvel:ldl_gs:accuracy");
try
  L = ldl_gs (F, G, p, q);
  check (false, "as an error: not raised");
catch err
  check (strcmp (err.identifier, "quorvel:ldl_gs:accuracy"), "as an error: %s", err.identifier);
end_try_catch
warning ("on", "quorvel:ldl_gs:accuracy");

conclude ("accuracy_test");
