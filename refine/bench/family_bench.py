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

With --rtf, tarvo also writes its report (-rtf) and a second table follows
for tarvo: whether the report was written, whether it passes the document
check (the rules of the tests' checker) and LibreOffice's reader (one
soffice conversion of all reports; its text must hold the title), the
report's time (from the .fa to the .rtf being written) and the .rtf size.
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


def check_rtf(doc):
    """'' for a sound report document, else its first fault."""
    head = b"{\\rtf1\\ansi \\deff4\\deflang1033"
    if not doc.startswith(head):
        return "bad head"
    depth, closed, number_next, i = 0, False, False, 0
    while i < len(doc):
        c = doc[i]
        if not (c in (9, 10) or 32 <= c <= 126):
            return "byte %d at %d" % (c, i)
        if closed:
            if c not in b" \t\r\n":
                return "text after the final brace at %d" % i
        elif c in b"{}":
            number_next = False
            depth += 1 if c == ord("{") else -1
            if depth < 0:
                return "brace closes more than was opened at %d" % i
            closed = depth == 0
        elif c == ord("\\"):
            m = re.match(rb"\\([a-zA-Z]+)(-?[0-9]+)? ?", doc[i:])
            if m:
                word, num = m.group(1), int(m.group(2)) if m.group(2) else -1
                if word in (b"cf", b"highlight") and num > 20 or word == b"f" and num > 6:
                    return "colour or font beyond the table at %d" % i
                number_next = word == b"tab" or (word == b"f" and num == 2)
                i += len(m.group(0))
                continue
            if re.match(rb"\\'[0-9a-fA-F]{2}", doc[i:]):
                i += 4
                number_next = False
                continue
            if i + 1 >= len(doc) or doc[i + 1:i + 2] not in (b"\\", b"{", b"}", b"*", b"~", b"-", b"_", b"|", b":"):
                return "unknown control symbol at %d" % i
            i += 2
            number_next = False
            continue
        elif number_next and c not in b" \n":
            if re.match(rb"-?nan", doc[i:].lower()):
                return "nan written at %d" % i
            number_next = False
        i += 1
    return "" if closed else "document never closed"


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
    ap.add_argument("--rtf", action="store_true", help="tarvo also writes and the script checks its report")
    a = ap.parse_args()

    tarvo = os.path.abspath(a.tarvo)
    scorer = os.path.abspath(a.scorer)
    indir, refdir = os.path.join(a.data, "in"), os.path.join(a.data, "ref")
    families = a.families.split(",") if a.families else sorted(
        f[:-3] for f in os.listdir(indir) if f.endswith(".fa"))
    scratch = a.scratch or tempfile.mkdtemp(prefix="tarvo_bench_")
    print("family\tseqs\taligner\tSP\tPREC\twall_s\tpeak_MB\tstatus", flush=True)
    reports = []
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
                cmd = [tarvo, "in.fa"] + a.tarvo_args.split() + (["-rtf"] if a.rtf else [])
                status, wall, mb = run(cmd, work, a.cap)
                out = inp + ".fa"
                if a.rtf:
                    reports.append((fam, work, status))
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
    if reports:
        put_reports(reports, scratch)
    if not a.scratch:
        shutil.rmtree(scratch, ignore_errors=True)


def put_reports(reports, scratch):
    """The report table of the tarvo runs."""
    txt = os.path.join(scratch, "txt")
    os.makedirs(txt, exist_ok=True)
    # Every report is in.fa.rtf: the reader gets copies named by family.
    rtfs = []
    for fam, w, _ in reports:
        if os.path.exists(os.path.join(w, "in.fa.rtf")):
            rtfs.append(os.path.join(txt, fam + ".rtf"))
            shutil.copyfile(os.path.join(w, "in.fa.rtf"), rtfs[-1])
    if rtfs and shutil.which("soffice"):
        # One conversion with a profile of its own: parallel ones sharing a profile lose files.
        subprocess.run(["soffice", "-env:UserInstallation=file://" + os.path.join(os.path.abspath(scratch), "profile"),
                        "--headless", "--convert-to", "txt:Text (encoded):UTF8", "--outdir", txt] + rtfs,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    print("\nfamily\treport\tchecker\treader\treport_s\trtf_KB", flush=True)
    for k, (fam, work, status) in enumerate(reports):
        rtf, fa = os.path.join(work, "in.fa.rtf"), os.path.join(work, "in.fa.fa")
        if not os.path.exists(rtf):
            print("%s\tno (%s)\t-\t-\t-\t-" % (fam, status))
            continue
        with open(rtf, "rb") as f:
            doc = f.read()
        fault = check_rtf(doc)
        text_path = os.path.join(txt, fam + ".txt")
        reader = "-"
        if os.path.exists(text_path):
            with open(text_path, encoding="utf-8", errors="replace") as f:
                reader = "pass" if "in.fa_trv" in f.read() else "fail"
        secs = os.stat(rtf).st_mtime - os.stat(fa).st_mtime
        print("%s\tyes\t%s\t%s\t%.2f\t%.0f" % (fam, fault or "pass", reader, secs, len(doc) / 1024.0),
              flush=True)


if __name__ == "__main__":
    main()
