## ldl_gs in a real Octave: the factor against the dense R, for real, complex and mixed data, m < n,
## p = 0 and q = 0, a generator wider than tall, the call forms, the thread option, the caller's G
## left alone, the conversions of p, q and m, the Toeplitz helper, and zero leading minors.
1;

function G = generator (n, w, kind)
  G = randn (n, w);
  if (strcmp (kind, "complex"))
    G += 1i * randn (n, w);
  endif
endfunction

randn ("state", 42);
rand ("state", 42);

## name, F, G, p, q: every pair of real and complex F and G, positive, negative and mixed steps
cases = {
  "real, down-shift",           down_shift(6),                     generator(6, 3, "real"),    2, 1
  "real, several per row",      random_lower(9, 3),                generator(9, 4, "real"),    2, 2
  "complex F and G",            random_lower(8, 2, "complex"),     generator(8, 3, "complex"), 1, 2
  "real F, complex G",          random_lower(7, 2),                generator(7, 2, "complex"), 1, 1
  "complex F, real G",          random_lower(7, 2, "complex"),     generator(7, 3, "real"),    2, 1
  "q = 0, positive definite",   down_shift(6),                     generator(6, 2, "real"),    2, 0
  "p = 0, negative definite",   random_lower(6, 2, "complex"),     generator(6, 2, "complex"), 0, 2
  "wider than tall",            down_shift(3),                     generator(3, 5, "real"),    4, 1
  "n = 1",                      sparse(1, 1),                      generator(1, 2, "complex"), 2, 0
  "F without entries",          sparse(2, 2),                      generator(2, 3, "complex"), 2, 1
  "G a diagonal matrix",        down_shift(4),                     eye(4),                     4, 0
  "G a range",                  down_shift(3),                     (1:3)',                     1, 0
};

for k = 1:rows (cases)
  [name, F, G, p, q] = cases{k, :};
  n = rows (G);
  G_before = G;
  G_before(1) = G_before(1); # a copy of its own: an overwrite of G would not show in it
  [L, d] = ldl_gs (F, G, p, q);
  complex_case = iscomplex (F) || iscomplex (G);
  check (same_bits (G, G_before), "%s: the caller's G was changed", name);
  check (isequal (size (L), [n, n]) && isequal (size (d), [n, 1]), "%s: shapes of L and d", name);
  check (iscomplex (L) == complex_case && isreal (d) && ! issparse (L), "%s: kinds of L and d", name);
  check (all (d == 1 | d == -1), "%s: d holds only +1 and -1", name);
  check (all (all (triu (L, 1) == 0)), "%s: L is exactly zero above its diagonal", name);
  r = scaled_residual (L, d, dense_R (F, G, p, q));
  check (r < 30, "%s: scaled residual %g", name, r);
  if (q == 0)
    check (all (d == 1), "%s: q = 0 gives only positive steps", name);
  elseif (p == 0)
    check (all (d == -1), "%s: p = 0 gives only negative steps", name);
  endif

  ## m < n: exactly the first m columns of the full run
  for m = 1:n-1
    [Lm, dm] = ldl_gs (F, G, p, q, m);
    check (same_bits (Lm, L(:, 1:m)) && same_bits (dm, d(1:m)), "%s: m = %d differs from the full run", name, m);
  endfor

  ## the thread count changes nothing of the result
  for threads = [0, 1, 3]
    [Lt, dt] = ldl_gs (F, G, p, q, "threads", threads);
    check (same_bits (Lt, L) && same_bits (dt, d), "%s: 'threads', %d changes the result", name, threads);
    [Lt, dt] = ldl_gs (F, G, p, q, n, "Threads", threads);
    check (same_bits (Lt, L) && same_bits (dt, d), "%s: m, 'Threads', %d changes the result", name, threads);
  endfor
endfor

## the MEX file is what runs, the .m beside it gives the help text
check (! isempty (regexp (which ("ldl_gs"), '\.mex$', "once")), "ldl_gs resolves to %s", which ("ldl_gs"));
check (! isempty (regexp (help ("ldl_gs"), "generalized\\s+Schur\\s+recursion", "once")), "help ldl_gs");

## the one-output forms return L
[F, G] = deal (down_shift (5), generator (5, 2, "real"));
[L, d] = ldl_gs (F, G, 1, 1);
L1 = ldl_gs (F, G, 1, 1);
check (same_bits (L1, L), "L = ldl_gs (...) returns L");
ldl_gs (F, G, 1, 1);
check (same_bits (ans, L), "ldl_gs (...) as a statement leaves L in ans");

## p, q and m are truncated toward zero, as the plug-in converts them
G2 = generator (5, 2, "real");
[L, d] = ldl_gs (F, G2, 2, 0);
[Lt, dt] = ldl_gs (F, G2, 2.9, 0.2);
check (same_bits (Lt, L) && same_bits (dt, d), "p = 2.9, q = 0.2 run as p = 2, q = 0");
[L, d] = ldl_gs (F, G2, 0, 2);
[Lt, dt] = ldl_gs (F, G2, -0.5, 2, 5.7);
check (same_bits (Lt, L) && same_bits (dt, d), "p = -0.5 runs as p = 0 and m = 5.7 as m = 5");
[Lt, dt] = ldl_gs (F, G2, complex (0, 3), 2);
check (same_bits (Lt, L) && same_bits (dt, d), "a complex p is read by its real part");

## the Toeplitz helper: T = toeplitz (c, c') for real and complex first columns
for c = {[4; 1; 0.5; 0.25; -2], [4; 1+1i; 0.5; -0.25i; 1], [0.5; 1; 0.25]}
  c = c{1};
  [F, G, p, q] = toeplitz_generator (c);
  check (issparse (F) && isequal (size (G), [numel(c), 2]) && p == 1 && q == 1, "toeplitz_generator: outputs");
  check (isequal (full (F), diag (ones (numel (c) - 1, 1), -1)), "toeplitz_generator: F is the down-shift");
  [L, d] = ldl_gs (F, G, p, q);
  r = scaled_residual (L, d, toeplitz (c, c'));
  check (r < 30, "toeplitz_generator (%s): scaled residual %g", mat2str (c, 3), r);
endfor
try
  toeplitz_generator ([1i; 2]);
  check (false, "toeplitz_generator: a complex c(1) is refused");
catch e
  check (! isempty (strfind (e.message, "must be real")), "toeplitz_generator: %s", e.message);
end_try_catch

## zero leading minors: at step 0 (c(1) = 0), at step 1 ([1 1; 1 1] leads); a NaN in the
## generator is refused before any step
minor = "ldl_gs: Matrix has a zero leading minor.";
[F, G, p, q] = toeplitz_generator ([2; NaN; 1]);
e = refusal ({F, G, p, q}, 2);
check (! isempty (e) && strcmp (e.identifier, "quorvel:ldl_gs:notFinite"), "c = [2; NaN; 1]: refused as not finite");
for c = {[0; 1; 2], [1; 1; 0]}
  [F, G, p, q] = toeplitz_generator (c{1});
  e = refusal ({F, G, p, q}, 2);
  check (! isempty (e) && strcmp (e.message, minor) && strcmp (e.identifier, "quorvel:ldl_gs:zeroLeadingMinor"),
         "c = %s: zero leading minor expected", mat2str (c{1}));
endfor
## the steps before the failing one stand: with m = 1 the first step alone succeeds
[F, G, p, q] = toeplitz_generator ([1; 1; 0]);
[L, d] = ldl_gs (F, G, p, q, 1);
check (same_bits (d, 1) && isequal (abs (L), [1; 1; 0]), "c = [1; 1; 0], m = 1: the first step");

## the Cholesky form: L*L' = R with a real, positive diagonal, for a positive definite R; the
## same factor as without it, each column times the phase that makes its diagonal positive
chol_cases = {
  "real, down-shift",         down_shift(6),                 generator(6, 2, "real"),    2, 0
  "complex F and G",          random_lower(7, 2, "complex"), generator(7, 3, "complex"), 3, 0
  "real F, complex G",        random_lower(5, 2),            generator(5, 2, "complex"), 2, 0
  "Toeplitz, p = q = 1",      down_shift(5),                 [],                         1, 1
};
for k = 1:rows (chol_cases)
  [name, F, G, p, q] = chol_cases{k, :};
  if (isempty (G))
    [F, G, p, q] = toeplitz_generator ([4; 1+1i; 0.5; -0.25i; 1]);
  endif
  n = rows (G);
  [L, d] = ldl_gs (F, G, p, q);
  [C, dc] = ldl_gs (F, G, p, q, "chol");
  check (same_bits (dc, d) && all (d == 1), "%s: chol keeps d, all +1", name);
  check (isreal (diag (C)) || all (imag (diag (C)) == 0), "%s: chol's diagonal is real", name);
  check (all (real (diag (C)) > 0), "%s: chol's diagonal is positive", name);
  check (all (all (triu (C, 1) == 0)), "%s: chol's factor is zero above its diagonal", name);
  R = dense_R (F, G, p, q);
  r = scaled_residual (C, ones (n, 1), R);
  check (r < 30, "%s: chol: scaled residual %g", name, r);
  phase = diag (L) ./ abs (diag (L));
  check (norm (C - L * diag (conj (phase)), "fro") <= 8 * eps * norm (L, "fro"), "%s: chol is L times the phases", name);
  if (isreal (L))
    check (isequal (C, L .* sign (diag (L)).'), "%s: real chol changes signs only", name);
  endif
  Cm = ldl_gs (F, G, p, q, 3, "threads", 2, "CHOL");
  check (same_bits (Cm, C(:, 1:3)), "%s: chol with m = 3 and threads is the first columns", name);
endfor

conclude ("factor_test");
