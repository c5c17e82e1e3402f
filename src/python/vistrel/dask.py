"""Steps over many files on a Dask cluster, as ``vistrel-cli batch steps``,
and their figure tables gathered into one, as ``vistrel-cli measure``.

The files must be where every worker can read them (one machine, or
storage the machines share); each output is written by the worker that
made it, beside its file.

Examples
--------
>>> from distributed import Client
>>> import vistrel.dask
>>> client = Client("tcp://scheduler:8786")
>>> vistrel.dask.run_steps(client, ["gray-weighted", "otsu"], ["/shared/a.jpg", "/shared/b.jpg"])
['/shared/手順0.bmp', '/shared/手順1.bmp']
>>> table, failures = vistrel.dask.measure_files(client, "gray-weighted otsu", files)
"""

import os

import numpy as np

from . import _vistrel

__all__ = ["measure_files", "run_steps"]


def _run_file(file, output, steps, threads):
    """Runs the steps on one file and writes its output, on a worker.

    Parameters
    ----------
    file, output : str
        The input and where its output goes.
    steps : list of str
        The tool's words for the steps.
    threads : int or None
        How many cores the task may use.

    Returns
    -------
    str or OSError
        The output written, or why the file was not read or the output
        not written. Any other exception is raised, failing the task.
    """
    try:
        _vistrel.run_file(file, output, steps, threads=threads)
    except OSError as error:
        return error
    return output


def run_steps(client, steps, files, out=None, *, threads=1):
    """Runs steps over files on the cluster's workers, as ``vistrel-cli batch steps``.

    Output i is ``手順i.bmp`` beside file i (i counting from 0 in the order
    given), the same file the tool writes for it. Each task opens its file
    in a workbench of its own on a worker, so nothing is shared between
    files; tasks are not retried, since a file not read stays unread.

    Parameters
    ----------
    client : distributed.Client
        The cluster to run on.
    steps : list of str, or str
        The tool's words for the steps, as for ``vistrel.run``.
    files : sequence of str or os.PathLike
        The inputs, readable on every worker.
    out : str or os.PathLike, optional
        A folder to write every ``手順i.bmp`` into instead, as seen from
        the workers.
    threads : int or None, optional
        How many cores each task may use. 1, the default, suits a worker
        thread per core, as the tool's batch runs one file per core; None
        lets each task take every core.

    Returns
    -------
    list of str or OSError
        In the order of files: the path of each output written, or the
        OSError saying why its file was not read or its output not written.

    Raises
    ------
    ValueError
        A word names no step.
    vistrel.Refused
        The steps are refused on any file (``otsu`` before a gray
        conversion), or an output would replace one of the files; nothing
        was run.

    Examples
    --------
    >>> from distributed import LocalCluster, Client
    >>> client = Client(LocalCluster(n_workers=2, processes=True))
    >>> vistrel.dask.run_steps(client, "gray-weighted otsu thinning", files)
    """
    words = _vistrel._check_steps(steps)
    files = list(files)
    outputs = _vistrel._outputs(files, out)
    # Workers may run in folders of their own.
    inputs = [os.path.abspath(os.fspath(file)) for file in files]
    futures = client.map(
        _run_file,
        inputs,
        outputs,
        steps=words,
        threads=threads,
        pure=False,
        retries=0,
    )
    return client.gather(futures)


def _measure_file(file, steps, min_area, exclude_edges, threads):
    """The figure table of one file after the steps, on a worker.

    Returns
    -------
    numpy.ndarray or OSError or vistrel.Refused
        The table, as ``vistrel.measure`` gives it; or why the file was not
        read, or the step or the picture refused. Any other exception is
        raised, failing the task.
    """
    try:
        return _vistrel._measure_file(file, steps, min_area, exclude_edges, threads)
    except (OSError, _vistrel.Refused) as error:
        return error


def measure_files(client, steps, files, min_area=0, exclude_edges=False, *, threads=1):
    """The figure tables of many files after the steps, gathered into one on the cluster.

    The same table as ``vistrel-cli measure [--min-area N] [--exclude-edges]
    STEP... -- FILE...`` prints, at full precision: each file is opened in a
    workbench of its own on a worker, the steps applied as ``vistrel.run``
    applies them, and the binary picture they make measured as
    ``vistrel.measure`` measures it. Tasks are not retried.

    Parameters
    ----------
    client : distributed.Client
        The cluster to run on.
    steps : list of str, or str
        The tool's words for the steps, as for ``vistrel.run``; they must
        end in a binary picture (``otsu``, ``threshold=N``, ...), or the
        file was binary already.
    files : sequence of str, bytes or os.PathLike
        The inputs, readable on every worker.
    min_area, exclude_edges
        As for ``vistrel.measure``.
    threads : int or None, optional
        How many cores each task may use, as for ``run_steps``.

    Returns
    -------
    table : numpy.ndarray
        A structured array: a first field ``file`` (str, the file as given)
        and then the fields of ``vistrel.measure``, the rows of the files
        in the order given and each file's in id order.
    failures : list of (str, Exception)
        The files that made no rows, in the order given, each with the
        OSError saying why it was not read or the vistrel.Refused saying
        why a step or the picture was refused (a picture not binary).

    Raises
    ------
    ValueError
        A word names no step, or min_area is below 0.
    vistrel.Refused
        The steps are refused on any file (``otsu`` before a gray
        conversion); nothing was run.

    Examples
    --------
    >>> table, failures = vistrel.dask.measure_files(client, "gray-weighted otsu", files, 20)
    >>> table[table["file"] == files[0]]["area"].sum()
    48213
    >>> failures
    [('missing.jpg', FileNotFoundError(2, ..., '/data/missing.jpg'))]
    """
    words = _vistrel._check_steps(steps)
    # Refuses a min_area below 0 here, before any task runs; and gives the
    # fields of an empty table.
    figure = _vistrel.measure(np.full((1, 1, 3), 255, np.uint8), min_area, exclude_edges).dtype
    names = [os.fsdecode(file) for file in files]
    futures = client.map(
        _measure_file,
        # Workers may run in folders of their own.
        [os.path.abspath(name) for name in names],
        steps=words,
        min_area=min_area,
        exclude_edges=exclude_edges,
        threads=threads,
        pure=False,
        retries=0,
    )
    tables = []
    failures = []
    for name, result in zip(names, client.gather(futures)):
        if isinstance(result, Exception):
            failures.append((name, result))
        else:
            tables.append((name, result))
    width = max((len(name) for name, _ in tables), default=1)
    table = np.empty(
        sum(len(rows) for _, rows in tables),
        dtype=[("file", f"U{max(width, 1)}")] + [(field, figure[field]) for field in figure.names],
    )
    start = 0
    for name, rows in tables:
        part = table[start : start + len(rows)]
        part["file"] = name
        for field in figure.names:
            part[field] = rows[field]
        start += len(rows)
    return table, failures
