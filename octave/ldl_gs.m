## -*- texinfo -*-
## @deftypefn  {} {[@var{L}, @var{d}] =} ldl_gs (@var{F}, @var{G}, @var{p}, @var{q})
## @deftypefnx {} {[@var{L}, @var{d}] =} ldl_gs (@var{F}, @var{G}, @var{p}, @var{q}, @var{m})
## @deftypefnx {} {[@dots{}] =} ldl_gs (@dots{}, "threads", @var{N})
## @deftypefnx {} {[@var{L}, @var{d}] =} ldl_gs (@dots{}, "chol")
## Factor a Hermitian (real: symmetric) matrix R given only by its displacement generator,
##
## @example
## R - F*R*F' = G*J*G',   J = diag ([ones(1, p), -ones(1, q)])
## @end example
##
## @noindent
## as @code{L*diag(d)*L' = R}, by @var{m} steps of the generalized Schur recursion, in
## O(n^2 (p+q)) work and without forming R.
##
## @var{F} is an n-by-n sparse strictly lower triangular matrix, @var{G} a full n-by-(p+q)
## matrix of doubles; either may be complex, and then the complex engine runs.  @var{p} and
## @var{q} are the widths of the positive and the negative part of @var{G}; @var{m}, the number of
## steps (1 <= m <= n), is n when omitted.  The scalars are truncated toward zero.  @var{L} is
## n-by-m, zero above its diagonal, whose diagonal is not normalised; @var{d} is m-by-1, each
## entry +1 or -1.  With m < n the columns are exactly the first m of the full run.  @var{G} is
## not changed.
##
## @qcode{"threads"}, @var{N}: the number of threads the engine may use, a whole number; 0 (the
## default) lets it choose, 1 keeps the call on Octave's thread.  The result is the same for
## every @var{N}.
##
## @qcode{"chol"} (last, in any letter case): the Cholesky form for a positive definite R.  Each
## column of @var{L} is multiplied by the phase (real: the sign) that makes its diagonal entry
## real and positive, so that @code{L*L' = R}; @var{d} is then all +1.  A step with d = -1 (R not
## positive definite) raises "The matrix is not positive definite: step k is negative."
## (@code{quorvel:ldl_gs:notPositiveDefinite}).
##
## @var{F} must hold no entry on or above its diagonal ("Strictly lower triangular matrix
## expected.", @code{quorvel:ldl_gs:notLowerTriangular}), and @var{F}
## and @var{G} no Inf or NaN ("Finite values expected.", @code{quorvel:ldl_gs:notFinite}).  A
## zero leading minor raises "Matrix has a zero leading minor."
## (@code{quorvel:ldl_gs:zeroLeadingMinor}); a factor that came to hold Inf or NaN from finite
## data is not returned: "The factorization overflowed at step k." (@code{quorvel:ldl_gs:overflow},
## k the first column of @var{L} that holds one).  Every refused argument raises an error with an
## identifier @code{quorvel:ldl_gs:@dots{}} that names the argument by its position.
##
## The recursion does not pivot: a leading minor of R close to singular makes the factor
## inaccurate however well-conditioned R is.  Where n*eps*gamma, gamma = max_i ||L(i,:)||^2 /
## |(L*diag(d)*L')(i,i)| the row-wise growth, exceeds 1e-8, and where R is singular to working
## precision (a pivot below n*eps times the largest before it; the signs of d beyond it are not
## reliable), ldl_gs warns with the identifier @code{quorvel:ldl_gs:accuracy} (steps 1-based).
##
## The call cannot be interrupted: Ctrl-C is seen only once the factorization has returned, so
## a large call runs to its end (about n^2 (p+q) operations) before Octave stops.
##
## @example
## [F, G, p, q] = toeplitz_generator ([4; 1; 0.5]);
## [L, d] = ldl_gs (F, G, p, q);
## norm (L*diag(d)*L' - toeplitz ([4; 1; 0.5]))    # of the order of eps
## @end example
## @seealso{toeplitz_generator, block_toeplitz_generator}
## @end deftypefn

## The help text of the MEX file ldl_gs.mex beside it, which Octave calls instead of this file.
function varargout = ldl_gs (varargin)
  error ("quorvel:ldl_gs:noMexFile", "ldl_gs: ldl_gs.mex is not beside ldl_gs.m on the load path");
endfunction
