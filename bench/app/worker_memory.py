"""Peak resident memory of the program in worker mode reading the development letters, as
the extraction run starts it (one engine per usable core).

    worker_memory.py LETTERS_FOLDER PROGRAM [BASELINE_PROGRAM]

The programs take turns, three runs each; the medians are printed side by side."""
import glob
import os
import statistics
import subprocess
import sys
import tempfile

RUNS = 3


def peak_mb(binary, pdfs, work):
    lst = os.path.join(work, "list")
    with open(lst, "w") as f:
        for i, pdf in enumerate(pdfs):
            f.write(f"{pdf}|{work}/{i}.txt\n")
    p = subprocess.Popen([binary, "--ocr-worker", lst], stdout=subprocess.DEVNULL,
                         stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(p.pid, 0)
    p.returncode = os.waitstatus_to_exitcode(status)
    return usage.ru_maxrss / 1024


def main():
    pdfs = sorted(glob.glob(os.path.join(sys.argv[1], "*.pdf")))
    bins = sys.argv[2:]
    peaks = {b: [] for b in bins}
    with tempfile.TemporaryDirectory() as work:
        for _ in range(RUNS):
            for b in bins:
                peaks[b].append(peak_mb(b, pdfs, work))
    cores = len(os.sched_getaffinity(0))
    print(f"worker reading {len(pdfs)} letters on {cores} cores, peak resident MB: "
          + "; ".join(f"{'this build' if i == 0 else 'baseline'} "
                      f"{statistics.median(peaks[b]):.0f}" for i, b in enumerate(bins))
          + f" (medians of {RUNS} runs)")


main()
