## Every refusal of ldl_gs in a real Octave: the plug-in's messages, exactly, under identifiers
## quorvel:ldl_gs:*, in the plug-in's order of tests (every kind before any shape, every shape
## before any range), for everything an Octave user can pass instead of the expected arguments.
1;

randn ("state", 7);
F = down_shift (3);
G = randn (3, 2);
sparse_G = sparse (G);
huge = 2^31;

kind1 = "ldl_gs: Wrong type for input argument #1: Sparse matrix expected.";
kind2 = "ldl_gs: Wrong type for input argument #2: Matrix expected.";
kind = @(k) sprintf ("ldl_gs: Wrong type for input argument #%d: Scalar expected.", k);
empty = @(k) sprintf ("ldl_gs: Wrong size for input argument #%d: Argument is [].", k);
scalar = @(k) sprintf ("ldl_gs: Wrong size for input argument #%d: A scalar expected.", k);
at_least_zero = @(k) sprintf ("ldl_gs: Wrong range for input argument #%d: Should be at least zero.", k);
m_range = "ldl_gs: Wrong range for input argument #5: Should be in the range [1,3].";
threads_name = @(k) sprintf ("ldl_gs: Wrong value for input argument #%d: 'threads' expected.", k);
threads_range = @(k) sprintf ("ldl_gs: Wrong range for input argument #%d: Should be a whole number in the range [0,4294967295].", k);
inputs = @(k) sprintf ("ldl_gs: Wrong number of input arguments: %d given, ldl_gs(F, G, p, q [, m] [, 'threads', N] [, 'chol']) expected.", k);
not_lower = "ldl_gs: Wrong value for input argument #1: Strictly lower triangular matrix expected.";
not_finite = @(k) sprintf ("ldl_gs: Wrong value for input argument #%d: Finite values expected.", k);
overflow = @(k) sprintf ("ldl_gs: The factorization overflowed at step %d.", k);
not_definite = @(k) sprintf ("ldl_gs: The matrix is not positive definite: step %d is negative.", k);
F_diagonal = F + sparse (2, 2, 0.5, 3, 3);
F_above = F + sparse (1, 3, 1, 3, 3);
F_nan = F; F_nan(3, 2) = NaN;
F_inf = complex (F); F_inf(2, 1) = 1 + Inf * 1i;
big_G = [2 1; .5 .5; .25 .25; 1e200 .125];   # L(4,4) is NaN, the engine's code 0

## what, arguments, outputs asked for, identifier (after quorvel:ldl_gs:), message
table = {
  "3 inputs",                    {F, G, 1},                         2, "inputCount",     inputs(3)
  "8 inputs",                    {F, G, 1, 1, 3, "threads", 1, 1},  2, "inputCount",     inputs(8)
  "3 outputs",                   {F, G, 1, 1},                      3, "outputCount",    "ldl_gs: Wrong number of output arguments: 3 requested, at most 2 expected."
  "F full",                      {full(F), G, 1, 1},                2, "wrongType",      kind1
  "F sparse logical",            {F != 0, G, 1, 1},                 2, "wrongType",      kind1
  "F a cell",                    {{F}, G, 1, 1},                    2, "wrongType",      kind1
  "F a string",                  {"F", G, 1, 1},                    2, "wrongType",      kind1
  "G sparse",                    {F, sparse_G, 1, 1},               2, "wrongType",      kind2
  "G int32",                     {F, int32(G), 1, 1},               2, "wrongType",      kind2
  "G single",                    {F, single(G), 1, 1},              2, "wrongType",      kind2
  "G logical",                   {F, G > 0, 1, 1},                  2, "wrongType",      kind2
  "G a struct",                  {F, struct("G", G), 1, 1},         2, "wrongType",      kind2
  "G three-dimensional",         {F, ones(3, 1, 2), 1, 1},          2, "wrongType",      kind2
  "p a string",                  {F, G, "1", 1},                    2, "wrongType",      kind(3)
  "p a cell",                    {F, G, {1}, 1},                    2, "wrongType",      kind(3)
  "p a function handle",         {F, G, @sin, 1},                   2, "wrongType",      kind(3)
  "p sparse",                    {F, G, sparse(1), 1},              2, "wrongType",      kind(3)
  "q logical",                   {F, G, 1, true},                   2, "wrongType",      kind(4)
  "q int32",                     {F, G, 1, int32(1)},               2, "wrongType",      kind(4)
  "m single",                    {F, G, 1, 1, single(3)},           2, "wrongType",      kind(5)
  "m a struct",                  {F, G, 1, 1, struct()},            2, "wrongType",      kind(5)
  "m given as 'threads'",        {F, G, 1, 1, "threads"},           2, "wrongType",      kind(5)
  "kind of #3 before shape of G", {F, zeros(3, 0), "x", 1},         2, "wrongType",      kind(3)
  "F empty",                     {sparse(0, 0), G, 1, 1},           2, "emptyArgument",  empty(1)
  "F 0 x 3",                     {sparse(0, 3), G, 1, 1},           2, "emptyArgument",  empty(1)
  "F empty before p's shape",    {sparse(0, 0), G, [1 1], 1},       2, "emptyArgument",  empty(1)
  "F not square",                {sparse(3, 4), G, 1, 1},           2, "notSquare",      "ldl_gs: Wrong size for input argument #1: Argument is not square."
  "G empty",                     {F, zeros(3, 0), 0, 0},            2, "emptyArgument",  empty(2)
  "G 0 x 0",                     {F, [], 0, 0},                     2, "emptyArgument",  empty(2)
  "G with n + 1 rows",           {F, randn(4, 2), 1, 1},            2, "incompatibleSizes", "ldl_gs: Sizes on the input argument #1 and #2 are incompatible."
  "p 1 x 2",                     {F, G, [1 1], 1},                  2, "notScalar",      scalar(3)
  "p empty",                     {F, G, [], 1},                     2, "notScalar",      scalar(3)
  "q 2 x 1",                     {F, G, 1, [1; 1]},                 2, "notScalar",      scalar(4)
  "m empty",                     {F, G, 1, 1, []},                  2, "notScalar",      scalar(5)
  "p's shape before p's range",  {F, G, [-1 -1], 1},                2, "notScalar",      scalar(3)
  "p = -1",                      {F, G, -1, 1},                     2, "belowZero",      at_least_zero(3)
  "p = -1.2",                    {F, G, -1.2, 1},                   2, "belowZero",      at_least_zero(3)
  "p NaN",                       {F, G, NaN, 1},                    2, "belowZero",      at_least_zero(3)
  "p = 1e10",                    {F, G, 1e10, 1},                   2, "belowZero",      at_least_zero(3)
  "p = 2^31",                    {F, G, huge, 1},                   2, "belowZero",      at_least_zero(3)
  "p Inf",                       {F, G, Inf, 1},                    2, "belowZero",      at_least_zero(3)
  "p -Inf",                      {F, G, -Inf, 1},                   2, "belowZero",      at_least_zero(3)
  "q = -1",                      {F, G, 1, -1},                     2, "belowZero",      at_least_zero(4)
  "q NaN",                       {F, G, 1, NaN},                    2, "belowZero",      at_least_zero(4)
  "p + q = 4, G of 2 columns",   {F, G, 2, 2},                      2, "widthMismatch",  "ldl_gs: The width of G and p+q do not match."
  "p + q = 1, G of 2 columns",   {F, G, 1, 0},                      2, "widthMismatch",  "ldl_gs: The width of G and p+q do not match."
  "p = 2^31 - 1, q = 2^31 - 1",  {F, G, huge - 1, huge - 1},        2, "widthMismatch",  "ldl_gs: The width of G and p+q do not match."
  "m = 0",                       {F, G, 1, 1, 0},                   2, "outOfRange",     m_range
  "m = n + 1",                   {F, G, 1, 1, 4},                   2, "outOfRange",     m_range
  "m = 0.9",                     {F, G, 1, 1, 0.9},                 2, "outOfRange",     m_range
  "m NaN",                       {F, G, 1, 1, NaN},                 2, "outOfRange",     m_range
  "m = 1e300",                   {F, G, 1, 1, 1e300},               2, "outOfRange",     m_range
  "m -Inf",                      {F, G, 1, 1, -Inf},                2, "outOfRange",     m_range
  "option not 'threads'",        {F, G, 1, 1, "thread", 2},         2, "unknownOption",  threads_name(5)
  "option a number",             {F, G, 1, 1, 3, 2},                2, "unknownOption",  threads_name(5)
  "option a cell",               {F, G, 1, 1, 3, {"threads"}, 2},   2, "unknownOption",  threads_name(6)
  "option two rows",             {F, G, 1, 1, ["threads"; "threads"], 2}, 2, "unknownOption", threads_name(5)
  "option name too long",        {F, G, 1, 1, "threadsthreads", 2}, 2, "unknownOption",  threads_name(5)
  "threads a string",            {F, G, 1, 1, "threads", "2"},      2, "wrongType",      kind(6)
  "threads int32",               {F, G, 1, 1, 3, "threads", int32(2)}, 2, "wrongType",   kind(7)
  "threads 1 x 2",               {F, G, 1, 1, "threads", [1 2]},    2, "notScalar",      scalar(6)
  "threads = -1",                {F, G, 1, 1, "threads", -1},       2, "outOfRange",     threads_range(6)
  "threads = 1.5",               {F, G, 1, 1, 3, "threads", 1.5},   2, "outOfRange",     threads_range(7)
  "threads NaN",                 {F, G, 1, 1, "threads", NaN},      2, "outOfRange",     threads_range(6)
  "threads = 2^32",              {F, G, 1, 1, "threads", 2^32},     2, "outOfRange",     threads_range(6)
  "threads complex",             {F, G, 1, 1, "threads", 2 + 1i},   2, "outOfRange",     threads_range(6)
  "m's range before threads'",   {F, G, 1, 1, 0, "threads", -1},    2, "outOfRange",     m_range
  "zero row of G at step 0",     {F, [0 0; 1 2; 3 4], 1, 1},        2, "zeroLeadingMinor", "ldl_gs: Matrix has a zero leading minor."
  "J-norm cancels at step 0",    {F, [1 1; 1 2; 3 4], 1, 1},        1, "zeroLeadingMinor", "ldl_gs: Matrix has a zero leading minor."
  "complex, zero at step 0",     {F, [1 1i; 1 2; 3 4], 1, 1},       0, "zeroLeadingMinor", "ldl_gs: Matrix has a zero leading minor."
  "NaN in G's first row",        {F, [NaN 0; 1 2; 3 4], 1, 1},      2, "notFinite",      not_finite(2)
  "9 inputs, the last 'chol'",   {F, G, 1, 1, 3, "threads", 1, 1, "chol"}, 2, "inputCount", inputs(9)
  "'chol' as p",                 {F, G, 1, "chol"},                 2, "wrongType",      kind(4)
  "F with 0.5 on its diagonal",  {F_diagonal, G, 1, 1},             2, "notLowerTriangular", not_lower
  "F with an entry above it",    {F_above, G, 1, 1, "chol"},        2, "notLowerTriangular", not_lower
  "F holding NaN",               {F_nan, G, 1, 1},                  2, "notFinite",      not_finite(1)
  "F holding Inf, imaginary",    {F_inf, G, 1, 1},                  2, "notFinite",      not_finite(1)
  "G holding -Inf",              {F, [1 0; -Inf 2; 3 4], 1, 1},     2, "notFinite",      not_finite(2)
  "G holding NaN, imaginary",    {F, [1 0; 1 2; 3 NaN*1i], 1, 1},   2, "notFinite",      not_finite(2)
  "m's range before F's values", {F_diagonal, G, 1, 1, 0},          2, "outOfRange",     m_range
  "threads' range before F's",   {F_nan, G, 1, 1, "threads", -1},   2, "outOfRange",     threads_range(6)
  "F's values before G's",       {F_nan, [NaN 0; 1 2; 3 4], 1, 1},  2, "notFinite",      not_finite(1)
  "factor overflowed: L(4,4)",   {down_shift(4), big_G, 2, 0},      2, "overflow",       overflow(4)
  "factor overflowed, complex",  {down_shift(4), complex(big_G), 2, 0}, 2, "overflow",   overflow(4)
  "overflow in column 2, m = 2", {F, [1 0; 1e200 1e200; 1 1], 2, 0, 2}, 2, "overflow",  overflow(2)
  "'chol' of an indefinite R",   {F, [1 0; 1 2; 3 4], 1, 1, "chol"}, 2, "notPositiveDefinite", not_definite(2)
  "'chol' of a negative R",      {F, [1; 1; 1], 0, 1, "chol"},      2, "notPositiveDefinite", not_definite(1)
};

for k = 1:rows (table)
  [what, args, nout, id, message] = table{k, :};
  e = refusal (args, nout);
  if (isempty (e))
    check (false, "%s: no error raised", what);
    continue;
  endif
  check (strcmp (e.identifier, ["quorvel:ldl_gs:", id]), "%s: identifier %s", what, e.identifier);
  check (strcmp (e.message, message), "%s: message\n  got      [%s]\n  expected [%s]", what, e.message, message);
endfor

## the refused calls changed nothing: the caller's G and its copy are still the same bits
G_before = G;
G_before(1) = G_before(1);
refusal ({F, G, 1, 1, 4}, 2);
check (same_bits (G, G_before), "a refused call left G as it was");

## still usable after all of that
[L, d] = ldl_gs (F, G, 1, 1);
check (isequal (size (L), [3 3]) && isequal (size (d), [3 1]), "a good call after the refusals");

conclude ("failure_table_test");
