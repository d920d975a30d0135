% Holds L.mat and d.mat written by ldlgs against the Toeplitz matrix of the first column in
% C.mtx: Octave loads them as they stand, and L*diag(d)*L' reproduces T to rounding.
%   octave-cli check_mat.m C.mtx L.mat d.mat
args = argv();
f = fopen(args{1});
line = fgetl(f);
is_complex = ~isempty(strfind(line, 'complex'));
line = fgetl(f);
while line(1) == '%'
  line = fgetl(f);
end
n = sscanf(line, '%d')(1);
v = fscanf(f, '%f');
fclose(f);
if is_complex
  c = v(1:2:end) + 1i * v(2:2:end);
else
  c = v;
end
load(args{2});
load(args{3});
T = toeplitz(c, conj(c));
assert(isequal(size(L), [n n]) && isequal(size(d), [n 1]));
assert(iscomplex(L) == is_complex);
res = norm(L * diag(d) * L' - T, 'fro') / (n * norm(T, 'fro') * eps);
printf('scaled residual %.3g\n', res);
if res >= 30
  error('scaled residual not below 30');
end
