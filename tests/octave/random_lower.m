## F = random_lower (n, per_row, kind): a sparse strictly lower triangular n-by-n F with up to
## per_row entries in each row below the first, values of size about 1/per_row so that powers of F
## stay bounded; kind "complex" gives complex values.  Uses the current state of rand/randn.
function F = random_lower (n, per_row, kind)
  i = []; j = [];
  for r = 2:n
    c = unique (randi (r - 1, 1, per_row));
    i = [i, repmat(r, 1, numel (c))];
    j = [j, c];
  endfor
  v = randn (1, numel (i)) / per_row;
  if (nargin > 2 && strcmp (kind, "complex"))
    v += 1i * randn (1, numel (i)) / per_row;
  endif
  F = sparse (i, j, v, n, n);
endfunction
