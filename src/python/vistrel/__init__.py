"""Vistrel's workbench and pixel operations on numpy arrays and image files.

Pictures are C-contiguous uint8 arrays of shape (H, W, 3), R, G, B in each
pixel, as ``imread`` gives them. ``run`` takes the steps of ``vistrel-cli
run`` in the tool's own words and makes the same picture, byte for byte;
the operations (``gray``, ``binarize``, ``auto_threshold``, ``sauvola``,
``niblack``, ``contour``, ``thin``, ``moving_average``) are the tool's too,
one at a time on arrays. ``measure`` and ``skeleton`` give the tables of
``vistrel-cli measure`` and ``vistrel-cli skeleton`` as numpy structured
arrays. Every call runs without the interpreter lock, on as many cores as
its ``threads`` allows. ``vistrel.dask`` runs steps over many files on a
Dask cluster, and gathers their figure tables.

Examples
--------
>>> import vistrel
>>> result = vistrel.run("page.jpg", ["gray-weighted", "otsu", "thinning"])
>>> result.thresholds
[97]
>>> vistrel.imwrite("page-lines.png", result.image)
'page-lines.png'
>>> vistrel.measure(vistrel.run("page.jpg", "gray-weighted otsu").image)["area"].sum()
48213
"""

from ._vistrel import (
    Refused,
    Result,
    auto_threshold,
    binarize,
    contour,
    gray,
    imread,
    imwrite,
    measure,
    moving_average,
    niblack,
    release_memory,
    run,
    run_file,
    sauvola,
    skeleton,
    thin,
)

__all__ = [
    "Refused",
    "Result",
    "auto_threshold",
    "binarize",
    "contour",
    "gray",
    "imread",
    "imwrite",
    "measure",
    "moving_average",
    "niblack",
    "release_memory",
    "run",
    "run_file",
    "sauvola",
    "skeleton",
    "thin",
]
