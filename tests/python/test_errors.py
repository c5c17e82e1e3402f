"""What the module refuses, and how it says so."""

import numpy as np
import pytest

import vistrel
from conftest import FIXTURES, photo

GOOD = photo(12, 16)

NOT_PICTURES = {
    "float": GOOD.astype(np.float64),
    "int16": GOOD.astype(np.int16),
    "gray plane": GOOD[..., 0].copy(),
    "four channels": np.zeros((12, 16, 4), dtype=np.uint8),
    "no rows": np.zeros((0, 16, 3), dtype=np.uint8),
    "no columns": np.zeros((12, 0, 3), dtype=np.uint8),
    "every other column": GOOD[:, ::2],
    "fortran order": np.asfortranarray(GOOD),
    "blue green red view": GOOD[..., ::-1],
    "list": GOOD.tolist(),
}

CALLS = {
    "run": lambda a: vistrel.run(a, ["gray-weighted"]),
    "gray": lambda a: vistrel.gray(a),
    "binarize": lambda a: vistrel.binarize(a, 10),
    "auto_threshold": lambda a: vistrel.auto_threshold(a, "li"),
    "sauvola": lambda a: vistrel.sauvola(a),
    "niblack": lambda a: vistrel.niblack(a),
    "contour": lambda a: vistrel.contour(a),
    "thin": lambda a: vistrel.thin(a),
    "moving_average": lambda a: vistrel.moving_average(a),
    "measure": lambda a: vistrel.measure(a),
    "skeleton": lambda a: vistrel.skeleton(a),
}


@pytest.mark.parametrize("call", sorted(CALLS))
@pytest.mark.parametrize("name", sorted(NOT_PICTURES))
def test_an_array_of_another_form_is_refused_with_value_error(call, name):
    # run takes a path where it finds no array, as Python's own calls do.
    error = TypeError if call in ("run", "measure", "skeleton") and name == "list" else ValueError
    with pytest.raises(error, match="uint8|C |numpy|os.PathLike"):
        CALLS[call](NOT_PICTURES[name])


def test_imwrite_refuses_an_array_of_another_form(tmp_path):
    with pytest.raises(ValueError):
        vistrel.imwrite(tmp_path / "out.bmp", GOOD.astype(np.float32))
    assert not (tmp_path / "out.bmp").exists()


@pytest.mark.parametrize(
    "call",
    [
        lambda: vistrel.run(GOOD, ["gray-weighted", "bogus"]),
        lambda: vistrel.run(GOOD, ["threshold=256"]),
        lambda: vistrel.run(GOOD, ["sauvola=4,0.2"]),
        lambda: vistrel.binarize(GOOD, 256),
        lambda: vistrel.binarize(GOOD, -1),
        lambda: vistrel.gray(GOOD, "luminance"),
        lambda: vistrel.auto_threshold(GOOD, "otsu"),
        lambda: vistrel.sauvola(GOOD, 24),
        lambda: vistrel.niblack(GOOD, 25, 11.0),
        lambda: vistrel.niblack(GOOD, 25, float("nan")),
        lambda: vistrel.thin(GOOD, threads=0),
        lambda: vistrel.gray(GOOD, threads=0),
        lambda: vistrel.run(GOOD, [], threads=-2),
        lambda: vistrel.measure(GOOD, -1),
        lambda: vistrel.measure(GOOD, threads=0),
    ],
)
def test_a_wrong_argument_is_refused_with_value_error(call):
    with pytest.raises(ValueError):
        call()


def test_steps_other_than_words_are_refused_with_type_error():
    with pytest.raises(TypeError):
        vistrel.run(GOOD, ["gray-weighted", 3])


@pytest.mark.parametrize(
    "steps",
    [["otsu"], ["threshold=100", "otsu"], ["auto=li", "gray-weighted"]],
    ids=["otsu first", "otsu after a threshold", "auto on one level"],
)
def test_a_refused_step_raises_refused_with_the_tools_message(steps):
    flat = np.full((10, 10, 3), 50, dtype=np.uint8)
    with pytest.raises(vistrel.Refused) as refused:
        vistrel.run(flat, steps)
    assert str(refused.value)


def test_refused_is_no_value_or_os_error():
    assert issubclass(vistrel.Refused, Exception)
    assert not issubclass(vistrel.Refused, (ValueError, OSError))


def test_run_file_writes_nothing_after_a_refusal(tmp_path):
    vistrel.imwrite(tmp_path / "in.bmp", GOOD)
    with pytest.raises(vistrel.Refused):
        vistrel.run_file(tmp_path / "in.bmp", tmp_path / "out.bmp", ["otsu"])
    assert not (tmp_path / "out.bmp").exists()


@pytest.mark.parametrize(
    "name, error",
    [
        ("missing.bmp", FileNotFoundError),
        ("folder.bmp", IsADirectoryError),
        ("truncated.bmp", OSError),
        ("text.png", OSError),
        ("picture.gif", OSError),
    ],
)
def test_a_file_not_read_raises_os_error_saying_why(tmp_path, name, error):
    (tmp_path / "folder.bmp").mkdir()
    (tmp_path / "truncated.bmp").write_bytes((FIXTURES / "truncated.bmp").read_bytes())
    (tmp_path / "text.png").write_text("not a picture")
    (tmp_path / "picture.gif").write_bytes(b"GIF89a")
    path = tmp_path / name
    for call in (vistrel.imread, lambda p: vistrel.run(p, ["gray-weighted"])):
        with pytest.raises(error) as raised:
            call(path)
        assert name in str(raised.value)


def test_a_file_not_written_raises_os_error(tmp_path):
    with pytest.raises(OSError):
        vistrel.imwrite(tmp_path / "no such folder" / "out.bmp", GOOD)
    vistrel.imwrite(tmp_path / "in.bmp", GOOD)
    with pytest.raises(OSError):
        vistrel.run_file(tmp_path / "in.bmp", tmp_path / "no such folder" / "out.bmp", [])


def test_an_output_of_no_type_written_is_refused_with_value_error(tmp_path):
    with pytest.raises(ValueError):
        vistrel.imwrite(tmp_path / "out.gif", GOOD)
    assert not (tmp_path / "out.gif").exists()
