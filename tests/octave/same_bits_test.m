## The same files through three front ends: ldl_gs.mex in Octave, the command-line tool (through
## the plug-in) and the Python package give the same bits of L and d.  Inputs are the tool's
## example files and generated ones (real, complex, mixed, several entries per row of F, p = 0,
## q = 0, m < n), written as Matrix Market files that read back to the same doubles.
##
## Environment: QUORVEL_LDLGS the tool, QUORVEL_PYTHON the interpreter that imports quorvel (empty:
## the Python package is not built, and that part is skipped), QUORVEL_EXAMPLES the tool's examples.
1;

function tf = same_parts (a, b)
  ## the same real and imaginary bits; Octave returns a complex L whose imaginary parts are all
  ## zero as a real one, while a file keeps its field
  tf = isequal (size (a), size (b)) ...
       && isequal (typecast (real (a(:)), "uint64"), typecast (real (b(:)), "uint64")) ...
       && isequal (typecast (imag (a(:)), "uint64"), typecast (imag (b(:)), "uint64"));
endfunction

ldlgs = getenv ("QUORVEL_LDLGS");
python = getenv ("QUORVEL_PYTHON");
examples = getenv ("QUORVEL_EXAMPLES");
here = fileparts (mfilename ("fullpath"));
work = tempname ();
mkdir (work);

## what is written reads back to the same bits (the comparisons rest on it)
probe = [pi; -1/3; 2^-1074; realmax; -0; 1e-300 * (1 + eps)];
write_mtx (fullfile (work, "probe.mtx"), complex (probe, flipud (probe)));
check (same_bits (read_mtx (fullfile (work, "probe.mtx")), complex (probe, flipud (probe))),
       "write_mtx and read_mtx keep the bits");

randn ("state", 3);
rand ("state", 3);
g = @(n, w) randn (n, w);
gc = @(n, w) randn (n, w) + 1i * randn (n, w);
generated = {
  ## name, F, G, p, q, m (0: omitted)
  "real, several per row",   random_lower(12, 3),            g(12, 4),   2, 2, 0
  "complex F and G",         random_lower(10, 3, "complex"), gc(10, 3),  2, 1, 0
  "real F, complex G",       random_lower(9, 2),             gc(9, 2),   1, 1, 0
  "complex F, real G",       random_lower(9, 2, "complex"),  g(9, 3),    1, 2, 0
  "q = 0",                   down_shift(8),                  g(8, 3),    3, 0, 0
  "p = 0, m < n",            random_lower(8, 2, "complex"),  gc(8, 2),   0, 2, 5
  "real, m < n",             random_lower(11, 4),            g(11, 3),   2, 1, 7
};
cases = {};
for k = 1:rows (generated)
  [name, F, G, p, q, m] = generated{k, :};
  base = fullfile (work, sprintf ("case%d", k));
  write_mtx ([base, "_F.mtx"], F);
  write_mtx ([base, "_G.mtx"], G);
  cases(end + 1, :) = {name, [base, "_F.mtx"], [base, "_G.mtx"], p, q, m};
endfor
cases(end + 1, :) = {"example shift6, gen6", fullfile(examples, "shift6.mtx"), fullfile(examples, "gen6.mtx"), 2, 1, 0};
cases(end + 1, :) = {"example shift4c, gen4c", fullfile(examples, "shift4c.mtx"), fullfile(examples, "gen4c.mtx"), 1, 1, 0};
cases(end + 1, :) = {"example shift4c, gen4c, m = 2", fullfile(examples, "shift4c.mtx"), fullfile(examples, "gen4c.mtx"), 1, 1, 2};

if (isempty (python))
  printf ("same_bits_test: the Python package is not built; only the command-line tool is compared\n");
endif
for k = 1:rows (cases)
  [name, F_path, G_path, p, q, m] = cases{k, :};
  F = read_mtx (F_path);
  G = read_mtx (G_path);
  if (m == 0)
    [L, d] = ldl_gs (F, G, p, q);
    m_arg = "";
  else
    [L, d] = ldl_gs (F, G, p, q, m);
    m_arg = sprintf (" %d", m);
  endif

  L_path = fullfile (work, "L.mtx");
  d_path = fullfile (work, "d.mtx");
  command = sprintf ('"%s" factor "%s" "%s" %d %d%s --L "%s" --d "%s"', ldlgs, F_path, G_path, p, q, m_arg, L_path, d_path);
  [status, output] = system (command);
  check (status == 0, "%s: the tool failed (%d): %s", name, status, output);
  if (status == 0)
    check (same_parts (read_mtx (L_path), L), "%s: L differs from the tool's", name);
    check (same_parts (read_mtx (d_path), d), "%s: d differs from the tool's", name);
  endif

  if (! isempty (python))
    m_py = "-";
    if (m != 0)
      m_py = sprintf ("%d", m);
    endif
    command = sprintf ('"%s" "%s" "%s" "%s" %d %d %s "%s" "%s"', python, fullfile (here, "factor_files.py"),
                       F_path, G_path, p, q, m_py, L_path, d_path);
    [status, output] = system (command);
    check (status == 0, "%s: the Python package failed (%d): %s", name, status, output);
    if (status == 0)
      check (same_parts (read_mtx (L_path), L), "%s: L differs from the Python package's", name);
      check (same_parts (read_mtx (d_path), d), "%s: d differs from the Python package's", name);
    endif
  endif
endfor

confirm_recursive_rmdir (false);
rmdir (work, "s");
conclude ("same_bits_test");
