"""Median milliseconds of a repeated step, for the desktop benchmarks."""
import statistics
import time


def timed(step, calls):
    """Median milliseconds of step(i) over `calls` runs (after one warm-up
    run, step(-1))."""
    step(-1)
    times = []
    for i in range(calls):
        start = time.perf_counter()
        step(i)
        times.append((time.perf_counter() - start) * 1000)
    return statistics.median(times)
