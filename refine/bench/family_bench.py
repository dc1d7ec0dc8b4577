#!/usr/bin/env python3
"""Accuracy, wall time and peak memory of tarvo and of peer aligners on the
reference families.

For every family IN/<family>.fa with a reference REF/<family>.fa, each
aligner runs on a copy of the input in a scratch folder (tarvo writes beside
its input), under a time cap; the output is scored with the scorer
(SP and PREC against the reference's upper-case core). Peers run with their
default settings (MUSCLE with -super5 from 500 sequences on); their letters
are all scored as aligned (--test-plain), while tarvo's lower-case letters
are insertions.

Usage:
  family_bench.py --tarvo build/tarvo --data ../shared/bench/ref \
      --scorer ../shared/tools/score.py [--cap 300] [--families A,B]
      [--aligners tarvo,mafft,muscle,clustalo,kalign] [--scratch DIR]
      [--tarvo-args=-seed=7]

Prints one tab-separated row per family and aligner: family, sequences,
aligner, SP, PREC, wall seconds, peak resident MB, status.
"""
import argparse
import os
import re
import resource
import shutil
import subprocess
import sys
import tempfile
import time


def run(cmd, cwd, cap, stdout_path=None):
    """Runs cmd in cwd; returns (status, wall seconds, peak RSS in MB)."""
    out = open(stdout_path, "wb") if stdout_path else subprocess.DEVNULL
    err = open(os.path.join(cwd, "stderr.log"), "wb")
    start = time.time()
    p = subprocess.Popen(cmd, cwd=cwd, stdout=out, stderr=err, start_new_session=True)
    status = "ok"
    deadline = start + cap
    while True:
        pid, st, ru = os.wait4(p.pid, os.WNOHANG)
        if pid != 0:
            break
        if time.time() > deadline:
            os.killpg(p.pid, 9)
            pid, st, ru = os.wait4(p.pid, 0)
            status = "timeout"
            break
        time.sleep(0.05)
    wall = time.time() - start
    if status == "ok" and not (os.WIFEXITED(st) and os.WEXITSTATUS(st) == 0):
        status = "failed"
    if stdout_path:
        out.close()
    err.close()
    return status, wall, ru.ru_maxrss / 1024.0


def score(scorer, test, ref, plain):
    cmd = [sys.executable, scorer, test, ref] + (["--test-plain"] if plain else [])
    r = subprocess.run(cmd, capture_output=True, text=True)
    m_sp = re.search(r"SP=([0-9.]+)", r.stdout)
    m_pr = re.search(r"PREC=([0-9.]+)", r.stdout)
    if not m_sp:
        return "-", "-"
    return m_sp.group(1), m_pr.group(1) if m_pr else "-"


def count_seqs(path):
    with open(path) as f:
        return sum(1 for line in f if line.startswith(">"))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tarvo", required=True)
    ap.add_argument("--data", required=True, help="folder with in/ and ref/")
    ap.add_argument("--scorer", required=True)
    ap.add_argument("--cap", type=float, default=300.0, help="seconds per run")
    ap.add_argument("--families", default="")
    ap.add_argument("--aligners", default="tarvo,mafft,muscle,clustalo,kalign")
    ap.add_argument("--scratch", default="")
    ap.add_argument("--tarvo-args", default="")
    a = ap.parse_args()

    tarvo = os.path.abspath(a.tarvo)
    scorer = os.path.abspath(a.scorer)
    indir, refdir = os.path.join(a.data, "in"), os.path.join(a.data, "ref")
    families = a.families.split(",") if a.families else sorted(
        f[:-3] for f in os.listdir(indir) if f.endswith(".fa"))
    scratch = a.scratch or tempfile.mkdtemp(prefix="tarvo_bench_")
    print("family\tseqs\taligner\tSP\tPREC\twall_s\tpeak_MB\tstatus", flush=True)
    for fam in families:
        src, ref = os.path.join(indir, fam + ".fa"), os.path.join(refdir, fam + ".fa")
        n = count_seqs(src)
        for aligner in a.aligners.split(","):
            work = os.path.join(scratch, fam + "." + aligner)
            os.makedirs(work, exist_ok=True)
            inp = os.path.join(work, "in.fa")
            shutil.copyfile(src, inp)
            out = os.path.join(work, "out.fa")
            if aligner == "tarvo":
                cmd = [tarvo, "in.fa"] + a.tarvo_args.split()
                status, wall, mb = run(cmd, work, a.cap)
                out = inp + ".fa"
            elif aligner == "mafft":
                status, wall, mb = run(["mafft", "in.fa"], work, a.cap, out)
            elif aligner == "muscle":
                mode = "-super5" if n >= 500 else "-align"
                status, wall, mb = run(["muscle", mode, "in.fa", "-output", "out.fa"], work, a.cap)
            elif aligner == "clustalo":
                status, wall, mb = run(["clustalo", "-i", "in.fa", "-o", "out.fa", "--force"], work, a.cap)
            elif aligner == "kalign":
                status, wall, mb = run(["kalign", "-i", "in.fa", "-o", "out.fa"], work, a.cap)
            else:
                sys.exit("unknown aligner " + aligner)
            sp, prec = ("-", "-")
            if status == "ok" and os.path.exists(out):
                sp, prec = score(scorer, out, ref, aligner != "tarvo")
            print("%s\t%d\t%s\t%s\t%s\t%.1f\t%.0f\t%s" % (fam, n, aligner, sp, prec, wall, mb, status),
                  flush=True)
    if not a.scratch:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
