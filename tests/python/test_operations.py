"""The operations on arrays: each makes what the tool's step makes."""

import numpy as np
import pytest

import vistrel

# An operation on an array, and the steps that make the same picture from
# the picture it is given (after a gray conversion, where the operation
# wants a gray or binary picture).
OPERATIONS = [
    ("gray weighted", lambda a: vistrel.gray(a), ["gray-weighted"]),
    ("gray average", lambda a: vistrel.gray(a, "average"), ["gray-average"]),
    ("binarize", lambda a: vistrel.binarize(a, 117), ["threshold=117"]),
    ("binarize 0", lambda a: vistrel.binarize(a, 0), ["threshold=0"]),
    ("binarize 255", lambda a: vistrel.binarize(a, 255), ["threshold=255"]),
    ("sauvola", lambda a: vistrel.sauvola(vistrel.gray(a)), ["gray-weighted", "sauvola=25,0.2"]),
    (
        "niblack",
        lambda a: vistrel.niblack(vistrel.gray(a), 15, -0.3, threads=1),
        ["gray-weighted", "niblack=15,-0.3"],
    ),
    (
        "contour",
        lambda a: vistrel.contour(vistrel.binarize(vistrel.gray(a), 120)),
        ["gray-weighted", "threshold=120", "contour"],
    ),
    (
        "thin",
        lambda a: vistrel.thin(vistrel.binarize(vistrel.gray(a), 120)),
        ["gray-weighted", "threshold=120", "thinning"],
    ),
    ("moving average", lambda a: vistrel.moving_average(a), ["moving-average"]),
]


@pytest.mark.parametrize("operation, steps", [case[1:] for case in OPERATIONS],
                         ids=[case[0] for case in OPERATIONS])
def test_an_operation_makes_what_its_step_makes(picture, operation, steps):
    made = operation(picture)
    assert made.shape == picture.shape and made.dtype == np.uint8
    assert (made == vistrel.run(picture, steps).image).all()


@pytest.mark.parametrize("method", ["isodata", "li", "mean", "triangle", "yen", "otsu-full"])
def test_auto_threshold_is_the_level_the_step_applies(picture, method):
    level = vistrel.auto_threshold(vistrel.gray(picture), method)
    assert [level] == vistrel.run(picture, ["gray-weighted", f"auto={method}"]).thresholds


def test_auto_threshold_of_a_picture_of_one_level_is_none():
    flat = np.full((20, 30, 3), 128, dtype=np.uint8)
    assert vistrel.auto_threshold(flat, "li") is None


@pytest.mark.parametrize("threads", [1, 2, 3, None])
def test_thinning_is_the_same_on_any_number_of_threads(threads):
    rng = np.random.default_rng(5)
    blobs = np.where(rng.random((600, 500)) < 0.6, 0, 255).astype(np.uint8)
    binary = np.repeat(blobs[..., None], 3, axis=-1)
    assert (vistrel.thin(binary, threads=threads) == vistrel.thin(binary, threads=1)).all()


def test_an_operation_leaves_its_array_as_it_was(picture):
    before = picture.copy()
    vistrel.thin(vistrel.binarize(picture, 100))
    vistrel.moving_average(picture)
    assert (picture == before).all()
