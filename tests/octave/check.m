## check (ok, format, ...): records one expectation; a failed one is printed at once and counted,
## so that a test script reports every failure before conclude () sets its exit status.
function check (ok, format, varargin)
  global quorvel_failures;
  if (isempty (quorvel_failures))
    quorvel_failures = 0;
  endif
  if (! (islogical (ok) || isnumeric (ok)) || isempty (ok) || ! all (ok(:)))
    quorvel_failures += 1;
    printf ("FAIL: %s\n", sprintf (format, varargin{:}));
  endif
endfunction
