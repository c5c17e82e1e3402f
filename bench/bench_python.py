#!/usr/bin/python3
"""Times the module against vistrel-cli doing the same work.

  PYTHONPATH=build/release/python bench/bench_python.py build/release/src/cli/vistrel-cli

1. vistrel.run(array, STEPS) on a 6000 x 4000 photo-like picture, against
   `vistrel-cli run` on the same picture as a BMP file less the same run
   with no steps (the tool's reading and writing alone).
2. vistrel.dask.run_steps on a LocalCluster of two worker processes over
   16 photos (JPEG), against `vistrel-cli batch --jobs 2 steps`, as files
   per second.
3. vistrel.measure on the 6000 x 4000 picture thresholded, against
   `vistrel-cli measure` on it as a BMP file (reading included), and the
   module's reading and measuring of that file.

Prints the median of --repeats runs of each, after one run to warm up: of
the wall time, and for the first of the processor time as well, which a
machine shared with other work disturbs less. The batch is timed by the
wall alone, its work being in other processes.
"""

import argparse
import os
import resource
import statistics
import subprocess
import sys
import tempfile
import time

import numpy as np

import vistrel

STEPS = ["gray-weighted", "otsu", "thinning"]


def photo(height, width, seed):
    """Smooth colour gradients, dark and bright shapes and noise."""
    rng = np.random.default_rng(seed)
    y = np.linspace(0, 1, height, dtype=np.float32)[:, None]
    x = np.linspace(0, 1, width, dtype=np.float32)[None, :]
    picture = np.empty((height, width, 3), dtype=np.float32)
    picture[..., 0] = 60 + 120 * x + 30 * np.sin(y * 40)
    picture[..., 1] = 40 + 150 * y + 0 * x
    picture[..., 2] = 200 - 60 * (x + y)
    for _ in range(12):
        cy, cx, r = rng.random(3)
        inside = (x - cx) ** 2 + (y - cy) ** 2 < (0.04 + 0.1 * r) ** 2
        picture[inside] *= 0.3 if rng.random() < 0.5 else 1.4
    picture += rng.normal(0, 6, (height, width, 1)).astype(np.float32)
    return np.clip(picture, 0, 255).astype(np.uint8)


def timed(action, repeats):
    """Medians of the wall time and of the processor time of this process
    and its children (all threads), after a first run to warm up. On a
    machine that others share the processor time says more."""
    action()
    walls, cpus = [], []
    for _ in range(repeats):
        children = resource.getrusage(resource.RUSAGE_CHILDREN)
        cpu = time.process_time()
        start = time.perf_counter()
        action()
        walls.append(time.perf_counter() - start)
        after = resource.getrusage(resource.RUSAGE_CHILDREN)
        cpus.append(time.process_time() - cpu + after.ru_utime - children.ru_utime
                    + after.ru_stime - children.ru_stime)
    return statistics.median(walls), statistics.median(cpus)


def tool(cli, *args):
    subprocess.run([cli, *map(str, args)], check=True, stdout=subprocess.DEVNULL)


def single(cli, folder, repeats):
    picture = photo(4000, 6000, seed=1)
    source = os.path.join(folder, "photo.bmp")
    output = os.path.join(folder, "out.bmp")
    vistrel.imwrite(source, picture)

    module = timed(lambda: vistrel.run(picture, STEPS), repeats)
    from_file = timed(lambda: vistrel.run_file(source, output, STEPS), repeats)
    with_steps = timed(lambda: tool(cli, "run", source, "-o", output, *STEPS), repeats)
    no_steps = timed(lambda: tool(cli, "run", source, "-o", output), repeats)
    print(f"6000 x 4000, {' '.join(STEPS)} (median of {repeats}; wall, processor):")
    for i, kind in enumerate(["wall", "processor"]):
        work = with_steps[i] - no_steps[i]
        print(f"  {kind}:")
        print(f"    vistrel.run(array)            {module[i] * 1000:8.0f} ms")
        print(f"    vistrel-cli run, less I/O     {work * 1000:8.0f} ms"
              f"  ({with_steps[i] * 1000:.0f} - {no_steps[i] * 1000:.0f} ms)")
        print(f"    ratio                         {module[i] / work:8.2f} x")
        print(f"    vistrel.run_file(bmp -> bmp)  {from_file[i] * 1000:8.0f} ms"
              f"  ({from_file[i] / with_steps[i]:.2f} x vistrel-cli run)")


def measure(cli, folder, repeats):
    binary = vistrel.run(photo(4000, 6000, seed=1), ["gray-weighted", "otsu"]).image
    source = os.path.join(folder, "binary.bmp")
    vistrel.imwrite(source, binary)
    figures = len(vistrel.measure(binary))

    module = timed(lambda: vistrel.measure(binary), repeats)
    from_file = timed(lambda: vistrel.measure(source), repeats)
    cli_time = timed(lambda: tool(cli, "measure", source), repeats)
    print(f"6000 x 4000 binary, {figures} figures (median of {repeats}; wall, processor):")
    for i, kind in enumerate(["wall", "processor"]):
        print(f"  {kind}:")
        print(f"    vistrel.measure(array)        {module[i] * 1000:8.0f} ms")
        print(f"    vistrel.measure(bmp)          {from_file[i] * 1000:8.0f} ms")
        print(f"    vistrel-cli measure (bmp)     {cli_time[i] * 1000:8.0f} ms")


def batch(cli, folder, repeats, count, height, width):
    from distributed import Client, LocalCluster

    import vistrel.dask

    files = []
    for i in range(count):
        path = os.path.join(folder, f"photo{i:02}.jpg")
        vistrel.imwrite(path, photo(height, width, seed=10 + i))
        files.append(path)

    with LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                      dashboard_address=None) as cluster, Client(cluster) as client:
        def on_dask():
            results = vistrel.dask.run_steps(client, STEPS, files)
            assert all(isinstance(result, str) for result in results), results

        dask, _ = timed(on_dask, repeats)
    cli_time, _ = timed(lambda: tool(cli, "batch", "--jobs", "2", "steps", *STEPS, "--", *files),
                        repeats)
    print(f"{count} photos of {width} x {height} (JPEG), {' '.join(STEPS)} "
          f"(median of {repeats}):")
    print(f"  run_steps, 2 worker processes {count / dask:8.2f} files/s  ({dask:.2f} s)")
    print(f"  vistrel-cli batch --jobs 2    {count / cli_time:8.2f} files/s  ({cli_time:.2f} s)")
    print(f"  throughput ratio              {cli_time / dask:8.2f} x")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("cli", help="the vistrel-cli to compare with")
    parser.add_argument("--repeats", type=int, default=5)
    parser.add_argument("--files", type=int, default=16)
    parser.add_argument("--batch-size", default="4000x3000", help="WIDTHxHEIGHT of the batch photos")
    parser.add_argument("--only", choices=["single", "measure", "batch"])
    args = parser.parse_args()
    width, height = map(int, args.batch_size.split("x"))
    with tempfile.TemporaryDirectory(prefix="vistrel-bench-") as folder:
        if args.only in (None, "single"):
            single(args.cli, folder, args.repeats)
        if args.only in (None, "measure"):
            measure(args.cli, folder, args.repeats)
        if args.only in (None, "batch"):
            batch(args.cli, folder, args.repeats, args.files, height, width)
    return 0


if __name__ == "__main__":
    sys.exit(main())
