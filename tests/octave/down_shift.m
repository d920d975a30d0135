## Z = down_shift (n): the n-by-n down-shift, ones at (j+1, j), sparse.
function Z = down_shift (n)
  Z = sparse (2:n, 1:n-1, 1, n, n);
endfunction
