## -*- texinfo -*-
## @deftypefn {} {[@var{F}, @var{G}, @var{p}, @var{q}] =} block_toeplitz_generator (@var{T})
## Displacement generator of the Hermitian block Toeplitz matrix R with first block row @var{T}.
##
## @var{T} = [T_0, T_1, @dots{}, T_(N-1)] is K-by-N*K; R is N*K-by-N*K with block (i,j) equal to
## T_(j-i) on and above the block diagonal and T_(i-j)' below it, so T_0 must be Hermitian (to
## rounding) and nonsingular; R may be definite or not.  @var{F} is the down-shift by K rows
## (ones at (j+K, j)), and G*J*G' = R - F*R*F' with J = diag (ones (1, K), -ones (1, K)),
## @var{p} = @var{q} = K whatever the inertia of T_0.  The generator is the library's, made at
## the scale of T's largest entry, so that every representable scale works alike.
##
## @example
## T = [4 1 0.5 0.2; 1 3 0.1 0.3];   # T_0 = [4 1; 1 3], T_1 = [0.5 0.2; 0.1 0.3]
## [F, G, p, q] = block_toeplitz_generator (T);
## [L, d] = ldl_gs (F, G, p, q);     # L*diag(d)*L' = R
## @end example
## @seealso{ldl_gs, toeplitz_generator}
## @end deftypefn

function [F, G, p, q] = block_toeplitz_generator (T)
  if (nargin != 1)
    print_usage ();
  endif
  if (! isnumeric (T) || issparse (T) || ! ismatrix (T) || isempty (T))
    error ("block_toeplitz_generator: T must be a non-empty numeric matrix");
  endif
  T = double (T);
  K = rows (T);
  if (mod (columns (T), K) != 0)
    error ("block_toeplitz_generator: T must be K-by-N*K: the first block row of K-by-K blocks");
  endif
  n = columns (T);
  try
    G = toeplitz_generator_mex (T, K);
  catch e
    error ("quorvel:block_toeplitz_generator:invalid", "block_toeplitz_generator: %s", e.message);
  end_try_catch
  F = sparse (K+1:n, 1:n-K, 1, n, n);
  p = K;
  q = K;
endfunction
