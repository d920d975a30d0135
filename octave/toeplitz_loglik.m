## -*- texinfo -*-
## @deftypefn  {} {@var{ll} =} toeplitz_loglik (@var{c}, @var{y})
## @deftypefnx {} {[@var{ll}, @var{dc}] =} toeplitz_loglik (@var{c}, @var{y})
## Gaussian log-likelihood of the columns of @var{y} under the Hermitian Toeplitz covariance R
## with first column @var{c}, and its gradient with respect to @var{c}.
##
## R(i,j) = c(i-j+1) on and below the diagonal and conj (c(j-i+1)) above it, so c(1) must be
## real, and R must be positive definite.  For each column y of @var{y} (n rows, n = numel (c)):
##
## @example
## real:     l = -1/2 (y'*inv(R)*y + log (det (R)) + n*log (2*pi))
## complex:  l = -(y'*inv(R)*y + log (det (R)) + n*log (pi))
## @end example
##
## @var{ll} is a row of one l per column.  @var{dc}, asked for, is the gradient of sum (ll) with
## respect to c (n x 1; complex: dl/dRe c + i dl/dIm c, its first entry real), exact to rounding,
## by the library's quorvel_toeplitz_loglik (the Levinson recursion, the inverse in
## Gohberg-Semencul form by FFT: O(n^2) work, O(n) memory).  A complex c or y makes the problem
## complex.  The library's trust figures give a warning (quorvel:toeplitz_loglik:inaccurate)
## where they do not vouch for the result.
##
## @example
## [ll, dc] = toeplitz_loglik ([4; 1; 0.5], [1; 2; 3]);
## @end example
## @seealso{toeplitz_generator, ldl_gs}
## @end deftypefn

function [ll, dc] = toeplitz_loglik (c, y)
  if (nargin != 2)
    print_usage ();
  endif
  if (! isnumeric (c) || issparse (c) || ! isvector (c) || isempty (c))
    error ("toeplitz_loglik: C must be a non-empty numeric vector");
  endif
  c = double (c(:));
  if (imag (c(1)) != 0)
    error ("toeplitz_loglik: C(1) must be real: it is the diagonal of a Hermitian matrix");
  endif
  if (! isnumeric (y) || issparse (y) || ndims (y) != 2 || rows (y) != numel (c) || columns (y) < 1)
    error ("toeplitz_loglik: Y must be a numeric matrix of numel (C) = %d rows", numel (c));
  endif
  y = double (y);
  if (! all (isfinite (c)) || ! all (isfinite (y(:))))
    error ("toeplitz_loglik: C and Y must be finite");
  endif
  try
    if (nargout > 1)
      [ll, dc] = toeplitz_loglik_mex (c, y, true);
    else
      ll = toeplitz_loglik_mex (c, y, false);
    endif
  catch e
    ## the library's refusal in this function's name, its identifier kept
    error (e.identifier, "toeplitz_loglik: %s", regexprep (e.message, '^toeplitz_loglik_mex: ', ''));
  end_try_catch
endfunction
