"""run, run_file, imread and imwrite against what vistrel-cli run makes."""

import numpy as np
import pytest

import vistrel
from conftest import photo, run_cli, with_orientation

STEPS = [
    [],
    ["gray-weighted"],
    ["gray-average", "otsu"],
    ["gray-weighted", "otsu", "thinning"],
    ["gray-weighted", "threshold=128", "contour"],
    ["moving-average"],
    ["gray-weighted", "auto=li"],
    ["gray-average", "auto=otsu-full", "thinning"],
    ["gray-weighted", "sauvola=25,0.2"],
    ["gray-weighted", "niblack=15,-0.2", "thinning"],
    ["gray-weighted", "otsu", "revert", "gray-average", "otsu"],
    ["threshold=90", "revert"],
]


def thresholds_printed(lines):
    return [int(line.split()[1]) for line in lines if line.startswith("threshold ")]


@pytest.mark.parametrize("steps", STEPS, ids=lambda steps: " ".join(steps) or "none")
def test_run_makes_the_bytes_and_thresholds_of_the_tool(cli, tmp_path, picture, steps):
    source = tmp_path / "source.bmp"
    vistrel.imwrite(source, picture)
    status, lines, errors = run_cli(cli, "run", source, "-o", tmp_path / "cli.bmp", *steps)
    assert status == 0, errors
    expected = (tmp_path / "cli.bmp").read_bytes()

    from_array = vistrel.run(picture, steps)
    from_file = vistrel.run(source, steps)
    for name, result in [("array", from_array), ("file", from_file)]:
        vistrel.imwrite(tmp_path / f"{name}.bmp", result.image)
        assert (tmp_path / f"{name}.bmp").read_bytes() == expected, name
        assert result.thresholds == thresholds_printed(lines), name
    assert vistrel.run_file(source, tmp_path / "run_file.bmp", steps) == thresholds_printed(lines)
    assert (tmp_path / "run_file.bmp").read_bytes() == expected


def test_steps_may_be_one_string_of_words(picture):
    words = vistrel.run(picture, ["gray-weighted", "otsu", "thinning"])
    line = vistrel.run(picture, " gray-weighted  otsu\tthinning\n")
    assert (line.image == words.image).all()
    assert line.thresholds == words.thresholds


@pytest.mark.parametrize("threads", [1, None])
def test_a_large_picture_crosses_over_unchanged(threads):
    # Over four million pixels the copies go in two halves at once.
    large = np.random.default_rng(7).integers(0, 256, (2049, 2051, 3), dtype=np.uint8)
    assert (vistrel.run(large, [], threads=threads).image == large).all()
    r, g, b = (large[..., i].astype(np.uint32) for i in range(3))
    level = ((30 * r + 59 * g + 11 * b) // 100).astype(np.uint8)
    gray = vistrel.gray(large, threads=threads)
    # Giving back kept memory leaves alone the memory an array holds.
    vistrel.release_memory()
    assert (gray == level[..., None]).all()


def test_run_leaves_its_array_as_it_was(picture):
    before = picture.copy()
    vistrel.run(picture, ["gray-weighted", "otsu", "thinning"])
    assert (picture == before).all()


@pytest.mark.parametrize("extension", [".bmp", ".png", ".tif", ".jpg", " turned.jpg"])
def test_imread_gives_the_picture_the_tool_opens(cli, tmp_path, extension):
    source = tmp_path / f"source{extension}"
    vistrel.imwrite(source, photo(30, 40))
    if extension == " turned.jpg":
        source.write_bytes(with_orientation(source.read_bytes(), 6))
    status, _, errors = run_cli(cli, "run", source, "-o", tmp_path / "cli.bmp")
    assert status == 0, errors
    picture = vistrel.imread(source)
    assert picture.dtype.name == "uint8" and picture.ndim == 3 and picture.shape[2] == 3
    assert picture.flags["C_CONTIGUOUS"]
    vistrel.imwrite(tmp_path / "read.bmp", picture)
    assert (tmp_path / "read.bmp").read_bytes() == (tmp_path / "cli.bmp").read_bytes()


def test_imread_turns_a_photo_upright_as_its_exif_says(tmp_path):
    vistrel.imwrite(tmp_path / "as stored.jpg", photo(30, 40))
    stored = (tmp_path / "as stored.jpg").read_bytes()
    (tmp_path / "turned.jpg").write_bytes(with_orientation(stored, 6))
    upright = vistrel.imread(tmp_path / "turned.jpg")
    assert upright.shape == (40, 30, 3)
    assert (upright == np.rot90(vistrel.imread(tmp_path / "as stored.jpg"), k=-1)).all()


def test_imread_gives_red_green_blue(tmp_path):
    picture = np.zeros((4, 5, 3), dtype=np.uint8)
    picture[...] = (200, 100, 10)
    vistrel.imwrite(tmp_path / "orange.png", picture)
    assert tuple(vistrel.imread(tmp_path / "orange.png")[2, 3]) == (200, 100, 10)


def test_imwrite_adds_bmp_to_a_name_without_extension(tmp_path, picture):
    written = vistrel.imwrite(tmp_path / "plain", picture)
    assert written == str(tmp_path / "plain.bmp")
    assert (vistrel.imread(written) == picture).all()
