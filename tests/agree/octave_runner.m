## Every case through ldl_gs.mex in Octave: octave_runner.m WORK writes WORK/octave/NAME.* (see
## agree.py) from the raw inputs of WORK/inputs/NAME.
1;

function x = read_raw (path, kind, count)
  fid = fopen (path, "r", "ieee-le");
  if (fid < 0)
    error ("octave_runner: cannot open %s", path);
  endif
  x = fread (fid, count, kind);
  fclose (fid);
endfunction

function write_raw (path, x)
  fid = fopen (path, "w", "ieee-le");
  fwrite (fid, x(:), "double");
  fclose (fid);
endfunction

function run_case (input, base)
  shape = strsplit (strtrim (fileread (fullfile (input, "shape.txt"))));
  n = str2double (shape{1});
  w = str2double (shape{2});
  F_complex = strcmp (shape{3}, "1");
  G_complex = strcmp (shape{4}, "1");
  inputs = str2double (shape{5});
  s = str2double (shape(6:8));
  counts = read_raw (fullfile (input, "F_counts.i32"), "int32", n);
  nnz_F = sum (counts);
  cols = read_raw (fullfile (input, "F_cols.i32"), "int32", nnz_F);
  v = read_raw (fullfile (input, "F_re.f64"), "double", nnz_F);
  if (F_complex)
    v = complex (v, read_raw (fullfile (input, "F_im.f64"), "double", nnz_F));
  endif
  rows = repelem ((1:n)', counts);
  F = sparse (rows, cols, v, n, n);
  G = reshape (read_raw (fullfile (input, "G_re.f64"), "double", n * w), n, w);
  if (G_complex)
    G = complex (G, reshape (read_raw (fullfile (input, "G_im.f64"), "double", n * w), n, w));
  endif
  args = {F, G, s(1), s(2)};
  if (inputs == 5)
    args{end + 1} = s(3);
  endif
  try
    [L, d] = ldl_gs (args{:});
  catch e
    fid = fopen ([base, ".result"], "w");
    fprintf (fid, "error\n%s\nidentifier %s\n", e.message, e.identifier);
    fclose (fid);
    return;
  end_try_catch
  write_raw ([base, ".L_re"], real (L));
  if (iscomplex (L))
    write_raw ([base, ".L_im"], imag (L));
  endif
  write_raw ([base, ".d"], d);
  fid = fopen ([base, ".result"], "w");
  fprintf (fid, "ok\n");
  fclose (fid);
endfunction

work = argv (){end};
names = strsplit (strtrim (fileread (fullfile (work, "inputs", "names.txt"))), "\n");
for k = 1:numel (names)
  run_case (fullfile (work, "inputs", names{k}), fullfile (work, "octave", names{k}));
endfor
