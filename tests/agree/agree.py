"""Runs one front end over every case of the table and compares its outcome with the library's.

    agree.py FRONTEND WORK CASES.json [TOOL]

FRONTEND is python (the quorvel package, in this process), ldlgs (TOOL, the command-line tool,
run per case on F.mtx and G.npy), plugin (TOOL, agree_plugin: the host plug-in through the
stand-in host) or octave (TOOL, octave-cli with the MEX folder in OCTAVE_PATH; exit status 77,
a skip, where octave-cli or ldl_gs.mex is missing).  Each runner leaves WORK/FRONTEND/NAME.result
("ok" or "error", the message, then "key value" lines) and on success NAME.L_re [NAME.L_im] and
NAME.d, raw little-endian doubles; agree_reference leaves the same in WORK/reference.

A success agrees when L and d have the reference's bits (L's imaginary parts are compared where
the front end returns them; a front end that returns a complex L whose imaginary parts are all
zero as a real one agrees where the reference's are all zero).  A failure agrees when the text
is the library's message word for word (Python: the error's kind, its step where it has one and,
where it quotes the library's message, the text).
"""

import json
import os
import re
import shutil
import subprocess
import sys

import numpy as np

SKIP = 77

# Python's account of each message of the library: the exception it raises and the words of
# the library's message its text carries (None: its own words)
PYTHON_KINDS = {
    "Strictly lower triangular matrix expected.": ("ValueError", None),
    "Finite values expected.": ("ValueError", None),
    "Should be in the range": ("ValueError", None),
    "Should be at least zero.": ("ValueError", None),
    "The width of G and p+q do not match.": ("ValueError", None),
    "Matrix has a zero leading minor.": ("ZeroLeadingMinorError", "Matrix has a zero leading minor"),
    "The factorization overflowed at step": ("NonFiniteFactorError", None),
}


def read_shape(folder):
    """n, w, F complex, G complex, the input count and p, q, m as typed."""
    with open(os.path.join(folder, "shape.txt")) as f:
        n, w, Fc, Gc, inputs, p, q, m = f.read().split()
    return int(n), int(w), Fc == "1", Gc == "1", int(inputs), p, q, m


def write_result(base, status, text="", extra=(), L=None, d=None):
    """One front end's outcome of one case, in the files the checker reads."""
    if L is not None:
        L = np.asarray(L)
        np.asfortranarray(L.real, dtype="<f8").ravel(order="F").tofile(base + ".L_re")
        if np.iscomplexobj(L):
            np.asfortranarray(L.imag, dtype="<f8").ravel(order="F").tofile(base + ".L_im")
        np.asarray(d, dtype="<f8").tofile(base + ".d")
    with open(base + ".result", "w") as out:
        out.write(status + "\n")
        if status == "error":
            out.write(text.rstrip("\n") + "\n")
        for key, value in extra:
            out.write(f"{key} {value}\n")


def read_result(base):
    """An outcome as write_result (or case_files.hpp) left it."""
    with open(base + ".result") as f:
        lines = f.read().split("\n")
    result = {"status": lines[0], "text": lines[1] if lines[0] == "error" else "", "extra": {}}
    for line in lines[2 if lines[0] == "error" else 1:]:
        if line:
            key, _, value = line.partition(" ")
            result["extra"][key] = value
    if result["status"] == "ok":
        result["L_re"] = np.fromfile(base + ".L_re", dtype="<f8")
        result["L_im"] = np.fromfile(base + ".L_im", dtype="<f8") if os.path.exists(base + ".L_im") else None
        result["d"] = np.fromfile(base + ".d", dtype="<f8")
    return result


# ---- the runners ----------------------------------------------------------------------------

def typed(text):
    """A scalar as a caller would type it: an int where it is whole, else a float."""
    x = float(text)
    return int(x) if x.is_integer() else x


def run_python(work, names):
    """quorvel.ldl_gs on F.mtx and G.npy, in this process."""
    import scipy.io
    import scipy.sparse as sp

    import quorvel

    for name in names:
        folder = os.path.join(work, "inputs", name)
        _, _, _, _, inputs, p, q, m = read_shape(folder)
        F = sp.csr_array(scipy.io.mmread(os.path.join(folder, "F.mtx")))
        G = np.load(os.path.join(folder, "G.npy"))
        args = [typed(p), typed(q)] + ([typed(m)] if inputs == 5 else [])
        args = [F, G] + args
        base = os.path.join(work, "python", name)
        try:
            L, d = quorvel.ldl_gs(*args)
        except Exception as e:  # every refusal is recorded: the checker judges its kind
            extra = [("kind", type(e).__name__)]
            if getattr(e, "step", None) is not None:
                extra.append(("step", e.step))
            write_result(base, "error", str(e), extra)
            continue
        write_result(base, "ok", L=L, d=d)


def run_ldlgs(work, names, tool):
    """ldlgs factor F.mtx G.npy P Q [M], L and d written as .npy; its ldl_gs lines on failure."""
    for name in names:
        folder = os.path.join(work, "inputs", name)
        _, _, _, _, inputs, p, q, m = read_shape(folder)
        base = os.path.join(work, "ldlgs", name)
        for old in (base + ".L.npy", base + ".d.npy"):
            if os.path.exists(old):
                os.remove(old)
        command = [tool, "factor", os.path.join(folder, "F.mtx"), os.path.join(folder, "G.npy"), p, q]
        command += [m] if inputs == 5 else []
        command += ["--L", base + ".L.npy", "--d", base + ".d.npy"]
        run = subprocess.run(command, capture_output=True, text=True)
        if run.returncode == 0:
            write_result(base, "ok", L=np.load(base + ".L.npy"), d=np.load(base + ".d.npy"))
            continue
        said = [line for line in (run.stdout + run.stderr).split("\n") if line.startswith("ldl_gs: ")]
        text = "\n".join(said) if said else (run.stdout + run.stderr).strip().replace("\n", " / ")
        write_result(base, "error", text, [("exit", run.returncode)])


def run_plugin(work, tool, plugin):
    """agree_plugin over every case."""
    subprocess.run([tool, plugin, work], check=True)


def run_octave(work, octave, here):
    """octave_runner.m over every case; a skip where Octave or the MEX file is missing."""
    if not octave or shutil.which(octave) is None:
        print(f"agree.octave: octave-cli not found ({octave!r}): skipped")
        sys.exit(SKIP)
    mex = os.environ.get("QUORVEL_MEX_DIR", "")
    if not os.path.exists(os.path.join(mex, "ldl_gs.mex")):
        print(f"agree.octave: no ldl_gs.mex in {mex!r}: skipped")
        sys.exit(SKIP)
    env = dict(os.environ)
    if env.get("OCTAVE_PRELOAD"):
        # the sanitizer build: octave-cli is not instrumented, the MEX file's runtime goes first
        env["LD_PRELOAD"] = env["OCTAVE_PRELOAD"]
        env["ASAN_OPTIONS"] = "detect_leaks=0:abort_on_error=1:strict_string_checks=1"
    subprocess.run([octave, "--quiet", "--norc", "--no-history", "--path", mex, "--path", here,
                    os.path.join(here, "octave_runner.m"), work], check=True, env=env)


# ---- the checker ----------------------------------------------------------------------------

def same_bits(a, b):
    """The same shape and the same 64 bits in every place."""
    return a.shape == b.shape and np.array_equal(a.view("<u8"), b.view("<u8"))


def compare(frontend, case, ref, got):
    """What differs between the reference's outcome and the front end's, or None."""
    if ref["status"] != got["status"]:
        what = got["text"] if got["status"] == "error" else "a factor"
        return f"expected {ref['status']} ({ref['text'] or 'a factor'}), got {got['status']}: {what}"
    if ref["status"] == "ok":
        if not same_bits(ref["L_re"], got["L_re"]):
            return "the real parts of L differ"
        if got["L_im"] is not None:
            if ref["L_im"] is None or not same_bits(ref["L_im"], got["L_im"]):
                return "the imaginary parts of L differ"
        elif ref["L_im"] is not None and np.any(ref["L_im"] != 0):
            return "L came back real, but the reference's has nonzero imaginary parts"
        if not same_bits(ref["d"], got["d"]):
            return "d differs"
        return None
    if frontend != "python":
        return None if got["text"] == ref["text"] else f"message {got['text']!r}, expected {ref['text']!r}"
    for words, (kind, quoted) in PYTHON_KINDS.items():
        if words in ref["text"]:
            break
    else:
        return f"no Python kind is known for {ref['text']!r}"
    if got["extra"].get("kind") != kind:
        return f"raised {got['extra'].get('kind')} ({got['text']}), expected {kind}"
    if quoted is not None and quoted not in got["text"]:
        return f"the text {got['text']!r} does not carry {quoted!r}"
    if "step" in ref["extra"]:
        # the library's message counts an overflowed column from 1 and its status from 0, as
        # Python's step does; a breakdown's step is the steps done
        if got["extra"].get("step") != ref["extra"]["step"]:
            return f"step {got['extra'].get('step')}, expected {ref['extra']['step']}"
    return None


def check(frontend, work, cases):
    """Every case compared; 1 where one disagrees otherwise than the table states."""
    failures, known = [], []
    for case in cases:
        name = case["name"]
        ref = read_result(os.path.join(work, "reference", name))
        if case["expect"] != ("ok" if ref["status"] == "ok" else ref["text"]):
            failures.append(f"{name}: the table expects {case['expect']!r}, the library gives "
                            f"{ref['status']} {ref['text']!r}")
            continue
        got_path = os.path.join(work, frontend, name)
        if not os.path.exists(got_path + ".result"):
            failures.append(f"{name}: no outcome from {frontend}")
            continue
        got = read_result(got_path)
        why = compare(frontend, case, ref, got)
        differs = case.get("differs", {}).get(frontend)
        if differs is not None:
            if why is None:
                failures.append(f"{name}: agrees now; the table's expected difference is stale")
            elif got["status"] != "error" or not re.search(differs["says"], got["text"]):
                failures.append(f"{name}: {why}, and not as the table states it ({differs['says']!r})")
            else:
                known.append(f"{name}: {got['text']!r} ({differs['why']})")
        elif why is not None:
            failures.append(f"{name}: {why}")
        else:
            print(f"agree.{frontend}: {name}: agrees")
    for line in known:
        print(f"agree.{frontend}: expected difference: {line}")
    for line in failures:
        print(f"agree.{frontend}: DISAGREES: {line}")
    return 1 if failures else 0


def main(frontend, work, cases_path, *tools):
    """One front end run over the table and checked."""
    with open(cases_path) as f:
        cases = json.load(f)["cases"]
    names = [case["name"] for case in cases]
    # outcomes of an earlier run never stand in for this one's
    shutil.rmtree(os.path.join(work, frontend), ignore_errors=True)
    os.makedirs(os.path.join(work, frontend))
    here = os.path.dirname(os.path.abspath(__file__))
    if frontend == "python":
        run_python(work, names)
    elif frontend == "ldlgs":
        run_ldlgs(work, names, tools[0])
    elif frontend == "plugin":
        run_plugin(work, tools[0], tools[1])
    elif frontend == "octave":
        run_octave(work, tools[0] if tools else "", here)
    else:
        sys.exit(f"agree.py: unknown front end {frontend!r}")
    return check(frontend, work, cases)


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
