"""Calls let go of the interpreter lock while they work.

The module has a meeting point for this test: once armed, each call that
has let go of the lock waits there until the other has arrived too. Two
threads' calls can only both arrive while neither holds the lock, so the
test passes however slow the machine; a call that kept the lock would
leave the other outside until the wait ran out.
"""

import threading

import numpy as np

import vistrel
from vistrel import _vistrel


def test_two_calls_run_at_once():
    binary = np.zeros((300, 400, 3), dtype=np.uint8)
    binary[::7] = 255
    results = {}

    def thin(name):
        results[name] = vistrel.thin(binary, threads=1)

    _vistrel._meet_inside(2, 120.0)
    try:
        threads = [threading.Thread(target=thin, args=(name,)) for name in "ab"]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
    finally:
        met = _vistrel._met()
    assert met
    assert (results["a"] == results["b"]).all()


def test_two_tables_are_made_at_once():
    binary = np.full((300, 400, 3), 255, dtype=np.uint8)
    binary[::7, ::5] = 0
    calls = {"measure": vistrel.measure, "skeleton": lambda a: vistrel.skeleton(a, summary=True)}
    results = {}

    def table(name):
        results[name] = calls[name](binary)

    _vistrel._meet_inside(2, 120.0)
    try:
        threads = [threading.Thread(target=table, args=(name,)) for name in calls]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
    finally:
        met = _vistrel._met()
    assert met
    assert len(results["measure"]) == len(results["skeleton"]) == 43 * 80
