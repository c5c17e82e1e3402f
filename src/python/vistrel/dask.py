"""Steps over many files on a Dask cluster, as ``vistrel-cli batch steps``.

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
"""

import os

from . import _vistrel

__all__ = ["run_steps"]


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
