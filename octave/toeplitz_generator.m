## -*- texinfo -*-
## @deftypefn {} {[@var{F}, @var{G}, @var{p}, @var{q}] =} toeplitz_generator (@var{c})
## Displacement generator of the Hermitian Toeplitz matrix T with first column @var{c}.
##
## T(i,j) = c(i-j+1) on and below the diagonal and conj (c(j-i+1)) above it, so c(1) must be
## real.  With @var{F} the n-by-n down-shift Z (ones at (j+1, j)), only the first row and column
## of T - Z*T*Z' are nonzero, and the generator @var{G} = [a b] with
##
## @example
## a = [(c(1)+1)/2; c(2:n)],   b = [(c(1)-1)/2; c(2:n)]
## @end example
##
## gives a*a' - b*b' = T - Z*T*Z' for every real c(1), zero and negative included, since
## ((c(1)+1)/2)^2 - ((c(1)-1)/2)^2 = c(1).  @var{p} = @var{q} = 1.
##
## @example
## [F, G, p, q] = toeplitz_generator ([4; 1+1i; 0.5]);
## [L, d] = ldl_gs (F, G, p, q);   # L*diag(d)*L' = toeplitz (c, c'), c the column above
## @end example
## @seealso{ldl_gs}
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
  c0 = real (c(1));
  G = [c, c];
  G(1, 1) = (c0 + 1) / 2;
  G(1, 2) = (c0 - 1) / 2;
  F = sparse (2:n, 1:n-1, 1, n, n);
  p = 1;
  q = 1;
endfunction
