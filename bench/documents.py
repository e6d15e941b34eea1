"""read_document on the shared document corpus, one process per reading,
against the peers' medians (PEERS.md beside the corpus generator).

Two figures of ours per file:
- server: the release binary started, initialized and given one tools/call
  of read_document over stdio; wall time from process start to the
  answer's arrival (start-up and the protocol's JSON included, as the
  peers' figures include their start-up and output), peak RSS the server's
  VmHWM just before it exits;
- in-process: bench/read_document.cpp, the operation alone in a small
  process (no protocol layer); its own clock around the call and its
  ru_maxrss.
pdftotext (PDF) and cat (text) also run live, interleaved with us, since
the PEERS figures come from another hour of a noisy machine."""
import argparse
import os
import re
import shutil
import statistics
import subprocess
import tempfile
import time

from mcp_peer import OUT, ROOT, Peer, client_env, release_binary, verdict

# Where make-corpus.sh and PEERS.md live (the project's shared bench folder).
SHARED = "/work/shared/bench/documents"
FILES = ["big.pdf", "small.pdf", "big.docx", "small.docx", "big.xlsx", "small.xlsx",
         "big.xls", "small.xls", "big.pptx", "small.pptx", "big.txt", "gbk.txt"]


def peers_table(path):
    """{file: [(peer, median s, peak RSS MiB)]} from the Results table of PEERS.md."""
    peers = {}
    for line in open(path, encoding="utf-8"):
        cells = [c.strip() for c in line.strip().strip("|").split("|")]
        if len(cells) == 9 and cells[0] in FILES and cells[8] == "ok":
            peers.setdefault(cells[0], []).append((cells[2], float(cells[4]), float(cells[6])))
    return peers


def corpus_folder(given, tools):
    folder = given or os.path.join(OUT, "corpus")
    if all(os.path.exists(os.path.join(folder, f)) for f in FILES):
        return folder
    if given:
        raise SystemExit("%s lacks some of: %s" % (folder, " ".join(FILES)))
    print("making the corpus in %s (LibreOffice, about two minutes)" % folder, flush=True)
    subprocess.run([os.path.join(tools, "make-corpus.sh"), folder], check=True,
                   stdout=subprocess.DEVNULL)
    return folder


def read_once(binary, path):
    """Seconds from start to answer, peak RSS MiB and the answer's size."""
    home = tempfile.mkdtemp(prefix="qelo-bench-home-", dir=OUT)
    try:
        peer = Peer([binary], cwd=os.path.dirname(path), env=client_env(home))
        peer.initialize()
        text, is_error, _ = peer.call_tool("read_document", {"document_path": path})
        seconds = peer.answered_at - peer.started
        rss = peer.peak_rss_mib()
        peer.close()
        if is_error:
            raise SystemExit("read_document failed on %s: %s" % (path, text[:300]))
        return seconds, rss, len(text.encode())
    finally:
        shutil.rmtree(home, ignore_errors=True)


def driver_binary():
    subprocess.run(["cmake", "--build", "--preset", "release", "-j2", "--target",
                    "bench_read_document"], cwd=ROOT, check=True, stdout=subprocess.DEVNULL)
    return os.path.join(ROOT, "build", "release", "bench_read_document")


def in_process_once(driver, path):
    """Seconds of the call and peak RSS MiB, from the driver."""
    out = subprocess.run([driver, path], check=True, capture_output=True, text=True).stdout
    seconds, rss, _ = out.split()
    return float(seconds), float(rss)


def live_once(argv):
    start = time.perf_counter()
    subprocess.run(argv, check=True, stdout=subprocess.DEVNULL)
    return time.perf_counter() - start


def live_reference(name, path):
    if name.endswith(".pdf"):
        return "pdftotext (live)", ["pdftotext", path, "-"]
    if name.endswith(".txt"):
        return "cat (live)", ["cat", path]
    return None, None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--corpus", help="folder made by make-corpus.sh (default bench/out/corpus)")
    parser.add_argument("--peers", default=SHARED,
                        help="folder of make-corpus.sh and PEERS.md (default %(default)s)")
    args = parser.parse_args()
    os.makedirs(OUT, exist_ok=True)
    binary = release_binary()
    corpus = corpus_folder(args.corpus, args.peers)
    peers = peers_table(os.path.join(args.peers, "PEERS.md"))

    driver = driver_binary()
    print("| file | MB | server s (min..max) | server RSS MiB | in-process s | in-process RSS MiB "
          "| text KB | peer | peer s | peer RSS MiB | peer s / server s | target |")
    print("|---|---:|---:|---:|---:|---:|---:|---|---:|---:|---:|---|")
    for name in FILES:
        path = os.path.join(corpus, name)
        read_once(binary, path)  # warm the page cache
        label, argv = live_reference(name, path)
        times, rsses, inner, inner_rss, live = [], [], [], [], []
        for _ in range(args.runs):
            seconds, rss, size = read_once(binary, path)
            times.append(seconds)
            rsses.append(rss)
            seconds, rss = in_process_once(driver, path)
            inner.append(seconds)
            inner_rss.append(rss)
            if argv:
                live.append(live_once(argv))
        ours = statistics.median(times)
        rss = max(rsses)
        rows = list(peers.get(name, []))
        if live:
            rows.insert(0, (label, statistics.median(live), float("nan")))
        for i, (peer, their_s, their_rss) in enumerate(rows):
            ratio = their_s / ours
            if name.endswith(".pdf"):
                target = "server <= 1.3x" if peer.startswith("pdftotext") else ""
                met = ours <= 1.3 * their_s
            elif name.endswith(".txt"):
                target, met = "", True
            else:
                target = ">= 10x, less RSS"
                met = ratio >= 10 and rss < their_rss
            mark = (target + ": " + verdict(met)) if target else ""
            first = i == 0
            print("| %s | %s | %s | %s | %s | %s | %s | %s | %.3f | %s | %.1f | %s |" % (
                name if first else "",
                "%.2f" % (os.path.getsize(path) / 1e6) if first else "",
                "%.3f (%.3f..%.3f)" % (ours, min(times), max(times)) if first else "",
                "%.1f" % rss if first else "",
                "%.3f" % statistics.median(inner) if first else "",
                "%.1f" % max(inner_rss) if first else "",
                "%d" % (size / 1024) if first else "",
                peer, their_s, "-" if their_rss != their_rss else "%.1f" % their_rss, ratio, mark))
    print()
    print("server: %s, one process per reading; in-process: %s; medians of %d runs after "
          "one warm-up" % (os.path.relpath(binary, ROOT), os.path.relpath(driver, ROOT), args.runs))


if __name__ == "__main__":
    main()
