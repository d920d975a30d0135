## toeplitz_loglik in a real Octave: the value against the dense formula, the gradient against
## central differences of it, real and complex, one column and several, at a scale far from 1,
## and what it refuses.
1;

## sum of the columns' log-likelihoods by the dense formula
function l = dense_loglik (c, y)
  R = toeplitz (c, c');
  n = numel (c);
  cx = iscomplex (c) || iscomplex (y);
  l = 0;
  for j = 1:columns (y)
    q = real (y(:, j)' * (R \ y(:, j)));
    ld = real (log (det (R)));
    if (cx)
      l += -(q + ld + n * log (pi));
    else
      l += -0.5 * (q + ld + n * log (2 * pi));
    endif
  endfor
endfunction

## dl/dRe c + i dl/dIm c (the imaginary part for c(2:n) only) by central differences
function g = differences (c, y)
  n = numel (c);
  cx = iscomplex (c) || iscomplex (y);
  g = zeros (n, 1);
  for j = 1:n
    h = 1e-6 * max (1, abs (c(j)));
    e = zeros (n, 1);
    e(j) = h;
    g(j) = (dense_loglik (c + e, y) - dense_loglik (c - e, y)) / (2 * h);
    if (cx && j > 1)
      g(j) += 1i * (dense_loglik (c + 1i * e, y) - dense_loglik (c - 1i * e, y)) / (2 * h);
    endif
  endfor
endfunction

cases = {
  "real, one column",       [4; 1; 0.5; 0.25; 0.125],          [1; 2; 3; 4; 5]
  "real, two columns",      [4; 1; 0.5; 0.25; 0.125],          [1 0; 2 1; 3 0; 4 1; 5 0]
  "complex c",              [4; 1+0.5i; -0.5+0.25i; 0.25-0.125i], [1 1+1i; 1i 0; 2-1i -1; 0.5 3+2i]
  "real c, complex y",      [3; 1; 0.5],                       [1i; 2; -1]
  "tiny scale",             1e-150 * [4; 1; 0.5],              1e-75 * [1; 2; 3]
};
for k = 1:rows (cases)
  [what, c, y] = cases{k, :};
  [ll, dc] = toeplitz_loglik (c, y);
  check (isequal (size (ll), [1, columns(y)]) && isreal (ll), "%s: ll is a real row", what);
  l = dense_loglik (c, y);
  check (abs (sum (ll) - l) <= 1e-12 * max (1, abs (l)), "%s: sum (ll) %.17g, dense %.17g", what, sum (ll), l);
  ## the value alone, by the forward pass: the same to rounding
  check (abs (sum (toeplitz_loglik (c, y)) - l) <= 1e-12 * max (1, abs (l)), "%s: value alone", what);
  check (isequal (size (dc), [numel(c), 1]), "%s: dc is numel (c) x 1", what);
  check (iscomplex (dc) == (iscomplex (c) || iscomplex (y)) || all (imag (dc) == 0),
         "%s: dc complex exactly when the problem is", what);
  if (abs (c(1)) > 1e-100) # central differences at the scale 1e-150 would be below the steps
    g = differences (c, y);
    err = norm (dc - g) / norm (g);
    check (err < 1e-6, "%s: dc against central differences, relative error %g", what, err);
  endif
  check (imag (dc(1)) == 0, "%s: dl/dc(1) real", what);
endfor

## a definite matrix near singular (second pivot 2e-13 of the first): the value, with the trust's
## warning
lastwarn ("");
ll = toeplitz_loglik ([1; 1 - 1e-13], [1; 1]);
[~, id] = lastwarn ();
check (isfinite (ll) && strcmp (id, "quorvel:toeplitz_loglik:inaccurate"),
       "near singular: a value and the warning (%s)", id);

refused = {
  "an indefinite matrix",  [4; 1; -3; 2; 1], [1; 2; 3; 4; 5], "not positive definite"
  "c(1) not real",         [4i; 1],          [1; 2],          "C(1) must be real"
  "y of other rows",       [4; 1; 0.5],      [1; 2],          "numel (C) = 3 rows"
  "y holding NaN",         [4; 1; 0.5],      [1; NaN; 2],     "finite"
  "an empty c",            [],               [],              "non-empty"
};
for k = 1:rows (refused)
  [what, c, y, said] = refused{k, :};
  try
    toeplitz_loglik (c, y);
    check (false, "toeplitz_loglik: %s is refused", what);
  catch e
    check (strncmp (e.message, "toeplitz_loglik: ", 17) && ! isempty (strfind (e.message, said)),
           "%s: %s", what, e.message);
  end_try_catch
endfor

conclude ("loglik_test");
