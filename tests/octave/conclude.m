## conclude (name): prints the outcome of a test script and exits with status 1 when a check failed.
function conclude (name)
  global quorvel_failures;
  if (isempty (quorvel_failures) || quorvel_failures == 0)
    printf ("%s: all checks passed\n", name);
    exit (0);
  endif
  printf ("%s: %d checks failed\n", name, quorvel_failures);
  exit (1);
endfunction
