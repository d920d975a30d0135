## R = dense_R (F, G, p, q): the matrix the generator defines, R = sum_k F^k*G*J*G'*(F')^k with
## J = diag (I_p, -I_q), formed densely (F nilpotent: at most n terms).
function R = dense_R (F, G, p, q)
  J = diag ([ones(1, p), -ones(1, q)]);
  F = full (F);
  term = G * J * G';
  R = zeros (size (term));
  for k = 1:rows (F)
    R += term;
    term = F * term * F';
  endfor
endfunction
