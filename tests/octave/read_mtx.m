## A = read_mtx (path): a Matrix Market file of the kinds this project writes: `coordinate` (a
## sparse A) or `array` (a full one), `real`, `integer` or `complex`, `general`.  Values are read
## with correct rounding, so the shortest form of a double reads back to the same bits.
function A = read_mtx (path)
  text = fileread (path);
  lines = strsplit (text, "\n");
  banner = strsplit (lower (strtrim (lines{1})));
  if (numel (banner) != 5 || ! strcmp (banner{1}, "%%matrixmarket") || ! strcmp (banner{5}, "general"))
    error ("read_mtx: %s: unsupported banner '%s'", path, lines{1});
  endif
  body = lines(2:end);
  body = body(! cellfun (@(l) isempty (strtrim (l)) || l(1) == "%", body));
  sizes = sscanf (body{1}, "%d");
  values = sscanf (strjoin (body(2:end), "\n"), "%f");
  complex_field = strcmp (banner{4}, "complex");
  per_value = 1 + complex_field;
  if (strcmp (banner{3}, "coordinate"))
    entries = reshape (values, 2 + per_value, sizes(3));
    v = entries(3, :);
    if (complex_field)
      v = complex (v, entries(4, :));
    endif
    A = sparse (entries(1, :), entries(2, :), v, sizes(1), sizes(2));
  else
    entries = reshape (values, per_value, sizes(1) * sizes(2));
    v = entries(1, :);
    if (complex_field)
      v = complex (v, entries(2, :));
    endif
    A = reshape (v, sizes(1), sizes(2));
  endif
endfunction
