## tf = same_bits (a, b): a and b have the same size, the same complexity and the same 64-bit
## patterns, entry by entry (so -0 differs from +0, and NaN payloads count).
function tf = same_bits (a, b)
  tf = isequal (size (a), size (b)) && iscomplex (a) == iscomplex (b) ...
       && isequal (typecast (real (a(:)), "uint64"), typecast (real (b(:)), "uint64")) ...
       && isequal (typecast (imag (a(:)), "uint64"), typecast (imag (b(:)), "uint64"));
endfunction
