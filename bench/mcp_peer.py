"""What the benchmarks share: our release binary, a minimal MCP client over
stdio that times answers, and small figures helpers. Python stdlib only."""
import json
import os
import statistics
import shutil
import subprocess
import tempfile
import time

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))
OUT = os.path.join(ROOT, "bench", "out")  # git-ignored scratch space


def release_binary():
    """Our server: $QELO_BIN when set, else the release build, brought up to date."""
    if os.environ.get("QELO_BIN"):
        return os.path.abspath(os.environ["QELO_BIN"])
    quiet = {"cwd": ROOT, "check": True, "stdout": subprocess.DEVNULL}
    if not os.path.exists(os.path.join(ROOT, "build", "release", "build.ninja")):
        subprocess.run(["cmake", "--preset", "release"], **quiet)
    subprocess.run(["cmake", "--build", "--preset", "release", "-j2",
                    "--target", "qelo-mcp-servers"], **quiet)
    return os.path.join(ROOT, "build", "release", "qelo-mcp-servers")


def needs_making(top):
    """Whether the generated data set `top` is still to be made (in that case
    the folder now exists and is empty). A finished set is marked by a file
    `<top>.done` beside it, where neither the server nor the reference tool
    sees it. A half-made set in bench/out is removed; any other existing
    folder without the mark is refused, never touched."""
    if os.path.exists(top + ".done"):
        return False
    if os.path.exists(top):
        if os.path.dirname(os.path.abspath(top)) != OUT:
            raise SystemExit("%s exists and was not made here; remove it or pick another" % top)
        shutil.rmtree(top)
    os.makedirs(top)
    return True


def mark_made(top):
    open(top + ".done", "w").close()


def client_env(home):
    """The environment MCP clients give a server: HOME and PATH alone."""
    return {"HOME": home, "PATH": os.environ.get("PATH", "/usr/bin:/bin")}


class Peer:
    """An MCP server process driven over stdio, one request at a time."""

    def __init__(self, argv, cwd, env):
        self.argv = argv
        self._next_id = 0
        self.started = time.perf_counter()
        self.answered_at = None  # when the last answer's line arrived
        self.proc = subprocess.Popen(argv, cwd=cwd, env=env, stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self._pending = bytearray()  # read but not yet returned

    def _read_line(self):
        # Raw reads of up to 1 MiB: the client's share of a multi-MiB
        # answer stays as small as it can be, since it is charged to the server.
        scanned = 0
        while (end := self._pending.find(b"\n", scanned)) < 0:
            scanned = len(self._pending)
            chunk = os.read(self.proc.stdout.fileno(), 1 << 20)
            if not chunk:
                raise EOFError("%s closed its output" % self.argv[0])
            self._pending += chunk
        line = bytes(self._pending[:end])
        del self._pending[:end + 1]
        return line

    def _send(self, message):
        self.proc.stdin.write(json.dumps(message, ensure_ascii=False).encode() + b"\n")
        self.proc.stdin.flush()

    def request(self, method, params=None):
        """Sends a request; returns its answer and the seconds from sending
        until the answer's line had arrived (parsing not included)."""
        self._next_id += 1
        message = {"jsonrpc": "2.0", "id": self._next_id, "method": method}
        if params is not None:
            message["params"] = params
        sent = time.perf_counter()
        self._send(message)
        while True:
            line = self._read_line()
            arrived = time.perf_counter()
            answer = json.loads(line)
            if answer.get("id") == self._next_id:  # skip notifications
                self.answered_at = arrived
                return answer, arrived - sent

    def notify(self, method):
        self._send({"jsonrpc": "2.0", "method": method})

    def initialize(self):
        self.request("initialize", {"protocolVersion": "2025-11-25", "capabilities": {},
                                    "clientInfo": {"name": "qelo-bench", "version": "1"}})
        self.notify("notifications/initialized")

    def call_tool(self, name, arguments):
        """Calls a tool; returns (text, is_error, seconds of the round trip)."""
        answer, seconds = self.request("tools/call", {"name": name, "arguments": arguments})
        result = answer["result"]
        return result["content"][0]["text"], result.get("isError", False), seconds

    def peak_rss_mib(self):
        with open("/proc/%d/status" % self.proc.pid) as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1]) / 1024
        return float("nan")

    def close(self):
        self.proc.stdin.close()
        return self.proc.wait(60)


def median_ms(seconds):
    return statistics.median(seconds) * 1000


def verdict(met):
    return "met" if met else "NOT met"


def timed(argv):
    """Seconds one run of a command takes, its output thrown away."""
    start = time.perf_counter()
    subprocess.run(argv, check=True, stdout=subprocess.DEVNULL)
    return time.perf_counter() - start


def race(tool, arguments, reference, runs, cwd):
    """Calls `tool` through one server process and runs the `reference`
    command, interleaved, `runs` times each after one warm-up round.
    Returns the last answer text and the seconds of each (the tool's are
    tools/call round trips). A failed call ends the benchmark."""
    home = tempfile.mkdtemp(prefix="qelo-bench-home-", dir=OUT)
    peer = Peer([release_binary()], cwd=cwd, env=client_env(home))
    try:
        peer.initialize()
        ours, theirs = [], []
        for i in range(runs + 1):
            text, is_error, seconds = peer.call_tool(tool, arguments)
            if is_error:
                raise SystemExit("%s failed: %s" % (tool, text[:300]))
            reference_seconds = timed(reference)
            if i:
                ours.append(seconds)
                theirs.append(reference_seconds)
        peer.close()
    finally:
        if peer.proc.poll() is None:
            peer.proc.kill()
        shutil.rmtree(home, ignore_errors=True)
    return text, ours, theirs


def print_race(ours, theirs, our_label, their_label, target):
    """The Markdown table of a race and its ratio against `target`."""
    ours_ms, theirs_ms = median_ms(ours), median_ms(theirs)
    print("| | ms |")
    print("|---|---:|")
    print("| %s | %.1f |" % (our_label, ours_ms))
    print("| %s | %.1f |" % (their_label, theirs_ms))
    print()
    ratio = ours_ms / theirs_ms
    print("server / reference: %.2f (target at most %g: %s)"
          % (ratio, target, verdict(ratio <= target)))
