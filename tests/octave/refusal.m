## err = refusal (args, nout): the error that ldl_gs (args{:}) raises when asked for nout outputs
## (0: called as a statement), or [] when it raises none.
function err = refusal (args, nout)
  err = [];
  try
    if (nout == 0)
      ldl_gs (args{:});
    else
      out = cell (1, nout);
      [out{:}] = ldl_gs (args{:});
    endif
  catch e
    err = e;
  end_try_catch
endfunction
