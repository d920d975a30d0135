## The Toeplitz and block Toeplitz generators in a real Octave: the factor of the generator they
## give against the dense matrix, at scales far from 1 (the generator is scale-free), for real,
## complex, definite and indefinite matrices, and what they refuse.
1;

## R = block_toeplitz (T): the Hermitian block Toeplitz matrix with first block row T (K x N*K)
function R = block_toeplitz (T)
  K = rows (T);
  N = columns (T) / K;
  R = zeros (N * K);
  for i = 1:N
    for j = i:N
      B = T(:, (j-i)*K + (1:K));
      R((i-1)*K + (1:K), (j-1)*K + (1:K)) = B;
      R((j-1)*K + (1:K), (i-1)*K + (1:K)) = B';
    endfor
  endfor
endfunction

## relative residual ||L*diag(d)*L' - R|| / ||R|| of ldl_gs on the generator
function r = relative_residual (F, G, p, q, R)
  [L, d] = ldl_gs (F, G, p, q);
  r = norm (L * diag (d) * L' - R, "fro") / norm (R, "fro");
endfunction

## scalar Toeplitz: scale-free, so tiny and huge first columns factor as well as c itself
base = {[4; 1; 0.5], [4; 1+1i; 0.5; -0.25i; 1], -[3; 1; 0.25; 0.5], [0.5; 1; 0.25]};
for b = base
  for scale = [1, 1e-9, 1e-20, 1e-150, 1e20, 1e150]
    c = scale * b{1};
    [F, G, p, q] = toeplitz_generator (c);
    check (p == 1 && q == 1 && isequal (size (G), [numel(c), 2]), "toeplitz: outputs");
    check (iscomplex (G) == iscomplex (c), "toeplitz: G complex exactly when c is");
    R = toeplitz (c, c');
    r = relative_residual (F, G, p, q, R);
    check (r < 20 * eps, "toeplitz %s * %g: relative residual %g", mat2str (b{1}, 3), scale, r);
    ## the first J-norm is c(1) to rounding, whatever its sign
    J = diag ([1, -1]);
    check (abs (G(1, :) * J * G(1, :)' - c(1)) <= 4 * eps * abs (c(1)), "toeplitz * %g: the first J-norm", scale);
  endfor
endfor
[F, G] = toeplitz_generator (-[3; 1; 0.25; 0.5]);
[L, d] = ldl_gs (F, G, 1, 1);
check (all (d == -1), "a negative definite T gives only negative steps");

## block Toeplitz: definite and indefinite T_0, real and complex, at several scales
randn ("state", 5);
T_real = [4 1 0.5 0.2 0.1 0; 1 3 0.1 0.3 0 0.2];
T_indefinite = [2 1 0.3 0.1; 1 -3 0.2 0.4];
A = randn (3) + 1i * randn (3);
T_complex = [(A + A') + 8 * eye(3), 0.3 * (randn (3, 6) + 1i * randn (3, 6))];
for T = {T_real, T_indefinite, T_complex}
  for scale = [1, 1e-20, 1e-150, 1e150]
    Ts = scale * T{1};
    [F, G, p, q] = block_toeplitz_generator (Ts);
    K = rows (Ts);
    n = columns (Ts);
    check (p == K && q == K && isequal (size (G), [n, 2*K]), "block: outputs");
    check (isequal (full (F), diag (ones (n - K, 1), -K)), "block: F is the down-shift by K");
    R = block_toeplitz (Ts);
    r = relative_residual (F, G, p, q, R);
    check (r < 1e3 * eps, "block %dx%d * %g: relative residual %g", K, n, scale, r);
  endfor
endfor
## what the generator refuses: a T_0 that is not Hermitian, a singular T_0, inf or NaN, T not
## of whole blocks
refused = {
  "T_0 not Hermitian",  [1 2 0 0; 0 1 0 0]
  "T_0 singular",       [1 1 0.5 0; 1 1 0 0.5]
  "T holding NaN",      [4 1 NaN 0; 1 3 0 0]
  "T not whole blocks", [4 1 0; 1 3 0]
};
for k = 1:rows (refused)
  [what, T] = refused{k, :};
  try
    block_toeplitz_generator (T);
    check (false, "block_toeplitz_generator: %s is refused", what);
  catch e
    check (strncmp (e.message, "block_toeplitz_generator: ", 26), "%s: %s", what, e.message);
  end_try_catch
endfor

conclude ("generator_test");
