## r = scaled_residual (L, d, R): ||L*diag(d)*L' - R||_F / (n * s * eps) over the first m = columns
## (L) columns and rows, s = max (||R||_F, ||L||_F^2): the error of a generalized Schur recursion
## grows with ||L||^2, which for an indefinite R may exceed ||R||.  Below 30 is small.
function r = scaled_residual (L, d, R)
  m = columns (L);
  D = L * diag (d) * L';
  E = D(:, 1:m) - R(:, 1:m);
  s = max (norm (R, "fro"), norm (L, "fro") ^ 2);
  r = norm (E, "fro") / (rows (L) * s * eps);
endfunction
