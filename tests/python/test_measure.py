"""vistrel.measure and vistrel.skeleton against the tables vistrel-cli prints."""

import numpy as np
import pytest

import vistrel
from conftest import page, run_cli


def binary(rows):
    """A binary picture drawn in text: '#' black, '.' white."""
    black = np.array([[c == "#" for c in row] for row in rows])
    return np.repeat(np.where(black, 0, 255).astype(np.uint8)[..., None], 3, axis=-1)


def thinned_page():
    return vistrel.run(page(60, 50, seed=7), "gray-weighted otsu thinning").image


def binary_page():
    return vistrel.run(page(), "gray-weighted otsu").image


# Small pictures where the measures part ways: holes, figures joined only at
# a corner, figures on the edges, lone pixels, a picture with no figure.
PICTURES = {
    "empty": binary(["....", "....", "...."]),
    "lone pixel": binary(["...", ".#.", "..."]),
    "ring and dot": binary(["#####..", "#...#..", "#.#.#.#", "#...#..", "#####.."]),
    "diagonal": binary(["#...", ".#..", "..#.", "...#"]),
    "on the edges": binary(["##..#", "#....", "..##.", "..##.", "#...#"]),
    "two holes": binary(["#######", "#.#.#.#", "#######", "......."]),
    "all black": binary(["###", "###"]),
    "cross": binary([".#.", "###", ".#.", ".#."]),
    "loop": binary(["....", ".##.", ".##.", "...."]),
    "page": binary_page(),
    "thinned page": thinned_page(),
}

FIGURE_INTS = ["id", "area", "left", "top", "width", "height"]


def figure_line(row):
    ints = [str(row[f]) for f in FIGURE_INTS]
    floats = [f"{row[f]:.3f}" for f in ["cx", "cy"]]
    return ",".join(ints + floats + [str(row["holes"]), f"{row['perimeter']:.3f}"])


def tool_lines(cli, *args):
    status, lines, err = run_cli(cli, *args)
    assert status == 0, err
    return lines


@pytest.mark.parametrize("options", [[], ["--min-area", "3"], ["--exclude-edges"]])
@pytest.mark.parametrize("name", sorted(PICTURES))
def test_measure_rounds_to_the_tools_table(cli, tmp_path, name, options):
    file = vistrel.imwrite(tmp_path / "in.bmp", PICTURES[name])
    expected = tool_lines(cli, "measure", *options, file)

    table = vistrel.measure(
        PICTURES[name],
        min_area=3 if "--min-area" in options else 0,
        exclude_edges="--exclude-edges" in options,
    )

    assert table.dtype.names == tuple(expected[0].split(","))
    assert [table.dtype[f] for f in table.dtype.names] == [np.dtype(np.int64)] * 6 + [
        np.dtype(np.float64)
    ] * 2 + [np.dtype(np.int64), np.dtype(np.float64)]
    assert [figure_line(row) for row in table] == expected[1:]


def test_measure_keeps_full_precision():
    table = vistrel.measure(PICTURES["page"])
    assert (table["cx"] != np.round(table["cx"], 3)).any()
    sums = table["cx"] * table["area"]
    assert np.allclose(sums, np.round(sums), rtol=0, atol=1e-6)


def test_measure_reads_a_path_as_imread_does(tmp_path):
    file = vistrel.imwrite(tmp_path / "page.png", PICTURES["page"])
    assert (vistrel.measure(file, 2) == vistrel.measure(vistrel.imread(file), 2)).all()
    with pytest.raises(FileNotFoundError):
        vistrel.measure(tmp_path / "missing.png")


def test_measure_is_the_same_on_one_thread():
    table = vistrel.measure(PICTURES["page"])
    assert (vistrel.measure(PICTURES["page"], threads=1) == table).all()


def branch_line(row):
    fields = [str(row[f]) for f in ["id", "skeleton", "kind", "x0", "y0", "x1", "y1"]]
    return ",".join(fields + [f"{row['length']:.3f}"])


def summary_line(row):
    fields = [str(row[f]) for f in ["skeleton", "branches", "endpoints", "junctions", "isolated"]]
    return ",".join(fields + [f"{row['length']:.3f}"])


@pytest.mark.parametrize("summary", [False, True], ids=["branches", "summary"])
@pytest.mark.parametrize("name", sorted(PICTURES))
def test_skeleton_rounds_to_the_tools_table(cli, tmp_path, name, summary):
    file = vistrel.imwrite(tmp_path / "in.bmp", PICTURES[name])
    expected = tool_lines(cli, "skeleton", *(["--summary"] if summary else []), file)

    table = vistrel.skeleton(PICTURES[name], summary=summary)

    assert table.dtype.names == tuple(expected[0].split(","))
    line = summary_line if summary else branch_line
    assert [line(row) for row in table] == expected[1:]


def test_skeleton_kinds_are_words():
    cross = vistrel.skeleton(PICTURES["cross"])
    assert cross.dtype["kind"].kind == "U"
    assert list(cross["kind"]) == ["end-junction"] * 4
    assert list(vistrel.skeleton(PICTURES["loop"])["kind"]) == ["cycle"]


@pytest.mark.parametrize(
    "call",
    [
        lambda a: vistrel.measure(a),
        lambda a: vistrel.skeleton(a),
        lambda a: vistrel.skeleton(a, summary=True),
    ],
    ids=["measure", "skeleton", "summary"],
)
def test_a_gray_picture_is_refused_with_the_tools_message(cli, tmp_path, call):
    gray = vistrel.gray(page(20, 20))
    file = vistrel.imwrite(tmp_path / "gray.bmp", gray)
    status, lines, err = run_cli(cli, "measure", file)
    assert status != 0 and lines == []

    with pytest.raises(vistrel.Refused) as refused:
        call(gray)

    assert str(refused.value) and str(refused.value) in err
    with pytest.raises(vistrel.Refused):
        call(file)
