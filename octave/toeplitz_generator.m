## -*- texinfo -*-
## @deftypefn {} {[@var{F}, @var{G}, @var{p}, @var{q}] =} toeplitz_generator (@var{c})
## Displacement generator of the Hermitian Toeplitz matrix T with first column @var{c}.
##
## T(i,j) = c(i-j+1) on and below the diagonal and conj (c(j-i+1)) above it, so c(1) must be
## real.  With @var{F} the n-by-n down-shift Z (ones at (j+1, j)), only the first row and column
## of T - Z*T*Z' are nonzero, and with s = sqrt (abs (c(1))) the generator is
##
## @example
## a = c / s,   b = [0; c(2:n)] / s,   G = [a b] for c(1) > 0,  [b a] for c(1) < 0
## @end example
##
## so that G*J*G' = T - Z*T*Z' (J = diag (1, -1) for c(1) > 0), the first J-norm c(1) to
## rounding.  The generator is made at the scale of c(1): c and 1e-20*c, or 1e20*c, give the same
## factor up to that scale.  For c(1) = 0: a = [1/2; c(2:n)], b = [-1/2; c(2:n)].
## @var{p} = @var{q} = 1.  The generator is the library's (toeplitz_generator_mex).
##
## @example
## [F, G, p, q] = toeplitz_generator ([4; 1+1i; 0.5]);
## [L, d] = ldl_gs (F, G, p, q);   # L*diag(d)*L' = toeplitz (c, c'), c the column above
## @end example
## @seealso{ldl_gs, block_toeplitz_generator}
## @end deftypefn

function [F, G, p, q] = toeplitz_generator (c)
  if (nargin != 1)
    print_usage ();
  endif
  if (! isnumeric (c) || issparse (c) || ! isvector (c) || isempty (c))
    error ("toeplitz_generator: C must be a non-empty numeric vector");
  endif
  c = double (c(:));
  if (imag (c(1)) != 0)
    error ("toeplitz_generator: C(1) must be real: it is the diagonal of a Hermitian matrix");
  endif
  n = numel (c);
  G = toeplitz_generator_mex (c);
  F = sparse (2:n, 1:n-1, 1, n, n);
  p = 1;
  q = 1;
endfunction
