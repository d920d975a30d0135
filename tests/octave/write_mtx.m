## write_mtx (path, A): A as a Matrix Market file, each value in a form that reads back to the same
## double: a sparse A as `coordinate` (entries in column order), a full one as `array`; `complex`
## when A is complex, `real` otherwise.
function write_mtx (path, A)
  field = "real";
  if (iscomplex (A))
    field = "complex";
  endif
  fid = fopen (path, "w");
  if (fid < 0)
    error ("write_mtx: cannot open %s", path);
  endif
  if (issparse (A))
    [i, j, v] = find (A);
    fprintf (fid, "%%%%MatrixMarket matrix coordinate %s general\n%d %d %d\n", field, rows (A), columns (A), numel (v));
    if (iscomplex (A))
      fprintf (fid, "%d %d %.17g %.17g\n", [i(:), j(:), real(v(:)), imag(v(:))]');
    else
      fprintf (fid, "%d %d %.17g\n", [i(:), j(:), v(:)]');
    endif
  else
    fprintf (fid, "%%%%MatrixMarket matrix array %s general\n%d %d\n", field, rows (A), columns (A));
    if (iscomplex (A))
      fprintf (fid, "%.17g %.17g\n", [real(A(:)), imag(A(:))]');
    else
      fprintf (fid, "%.17g\n", A(:));
    endif
  endif
  fclose (fid);
endfunction
