# log det of the study set's Toeplitz matrices by the Levinson-Durbin recursion in mpmath at 32
# digits: the high-precision reference for bench/superfast_bench (n up to a few thousand).
# Usage: /usr/bin/python3 bench/superfast_reference.py matern|fgnH|sum N
import mpmath as mp, sys
mp.mp.dps = 32
def col(name, n):
    # first column c_0..c_{n-1}, as superfast_bench makes it
    out=[]
    for j in range(n):
        t=mp.mpf(j)
        if name=='matern':
            r=mp.sqrt(3)*t/10; x=(1+r)*mp.e**(-r)+(mp.mpf('0.01') if j==0 else 0)
        elif name.startswith('fgn'):
            H2=2*mp.mpf(name[3:]); x=(  (t+1)**H2-2*t**H2+abs(t-1)**H2)/2
        elif name=='sum':
            r=mp.sqrt(3)*t/10
            x=mp.mpf('0.5')**j+(1+r)*mp.e**(-r)+(mp.mpf('0.01') if j==0 else 0)+((t+1)**mp.mpf('1.4')-2*t**mp.mpf('1.4')+abs(t-1)**mp.mpf('1.4'))/2
        out.append(x)
    return out
def durbin(c):
    # sum of the logarithms of the prediction errors P_k = P_{k-1} (1 - g_k^2)
    n=len(c); a=[mp.mpf(0)]*n; P=c[0]; ld=mp.log(P)
    for k in range(1,n):
        s=c[k]-mp.fsum(a[j]*c[k-j] for j in range(1,k))
        g=s/P
        new=[a[j]-g*a[k-j] for j in range(1,k)]
        a[1:k]=new; a[k]=g
        P=P*(1-g*g); ld+=mp.log(P)
    return ld
name=sys.argv[1]; n=int(sys.argv[2])
print(name, n, mp.nstr(durbin(col(name,n)),25))
