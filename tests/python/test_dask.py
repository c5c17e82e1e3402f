"""vistrel.dask.run_steps on a local cluster against vistrel-cli batch steps."""

import shutil

import pytest

import vistrel
import vistrel.dask
from conftest import page, photo, run_cli

distributed = pytest.importorskip("distributed")

STEPS = ["gray-weighted", "otsu", "thinning"]


@pytest.fixture(scope="module")
def client():
    with distributed.LocalCluster(
        n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None
    ) as cluster, distributed.Client(cluster) as client:
        yield client


def pictures(folder):
    """Three pictures in two folders, and a file that is not there."""
    (folder / "sub").mkdir(parents=True)
    files = [folder / "a.bmp", folder / "sub" / "b.png", folder / "missing.bmp", folder / "c.bmp"]
    vistrel.imwrite(files[0], photo(40, 50, seed=3))
    vistrel.imwrite(files[1], page(60, 40, seed=4))
    vistrel.imwrite(files[3], photo(30, 70, seed=5))
    return files


def test_run_steps_writes_what_the_tool_writes(cli, tmp_path, client):
    ours = pictures(tmp_path / "ours")
    theirs = pictures(tmp_path / "theirs")
    status, lines, _ = run_cli(cli, "batch", "--jobs", "2", "steps", *STEPS, "--", *theirs)
    assert status == 1  # a file not read

    results = vistrel.dask.run_steps(client, STEPS, ours)

    assert isinstance(results[2], FileNotFoundError)
    assert "missing.bmp" in str(results[2])
    for i in (0, 1, 3):
        output = ours[i].parent / f"手順{i}.bmp"
        assert results[i] == str(output)
        expected = theirs[i].parent / f"手順{i}.bmp"
        assert str(expected) in lines
        assert output.read_bytes() == expected.read_bytes()
    assert not (tmp_path / "ours" / "手順2.bmp").exists()


def test_run_steps_writes_into_the_folder_given(tmp_path, client):
    files = pictures(tmp_path / "in")
    del files[2]
    (tmp_path / "out").mkdir()
    results = vistrel.dask.run_steps(client, "gray-average otsu", files, out=tmp_path / "out")
    assert results == [str(tmp_path / "out" / f"手順{i}.bmp") for i in range(3)]
    for i, file in enumerate(files):
        assert (vistrel.imread(results[i]) == vistrel.run(file, "gray-average otsu").image).all()


def test_run_steps_refuses_before_anything_runs(tmp_path, client):
    files = pictures(tmp_path)
    with pytest.raises(vistrel.Refused):
        vistrel.dask.run_steps(client, ["otsu"], files)
    with pytest.raises(ValueError):
        vistrel.dask.run_steps(client, ["gray-weighted", "bogus"], files)
    shutil.copy(files[0], tmp_path / "手順0.bmp")
    with pytest.raises(vistrel.Refused):
        vistrel.dask.run_steps(client, STEPS, [tmp_path / "手順0.bmp"])
    assert (tmp_path / "手順0.bmp").read_bytes() == files[0].read_bytes()
    assert not (tmp_path / "sub" / "手順1.bmp").exists()


def test_measure_files_gathers_the_tools_table(cli, tmp_path, client):
    files = pictures(tmp_path)
    steps = ["gray-weighted", "otsu"]
    # A picture already binary measured as it is; one that is not refused.
    binary = tmp_path / "binary.bmp"
    vistrel.imwrite(binary, vistrel.run(files[1], steps).image)
    status, lines, _ = run_cli(cli, "measure", "--min-area", "2", "--", binary, files[0])
    assert status == 1  # the colour picture is no binary one
    status, more, _ = run_cli(cli, "measure", "--min-area", "2", *steps, "--", *files)
    assert status == 1  # a file not read
    expected = [lines[0]] + lines[1:] + more[1:]

    table, failures = vistrel.dask.measure_files(client, [], [binary, files[0]], min_area=2)
    more_table, more_failures = vistrel.dask.measure_files(client, steps, files, 2)

    assert table.dtype.names == tuple(expected[0].split(","))
    assert table.dtype["file"].kind == "U"
    ints = ["id", "area", "left", "top", "width", "height"]
    rows = [
        ",".join([row["file"], *(str(row[f]) for f in ints)])
        + f",{row['cx']:.3f},{row['cy']:.3f},{row['holes']},{row['perimeter']:.3f}"
        for row in [*table, *more_table]
    ]
    assert rows == expected[1:]
    assert set(more_table["file"]) == {str(files[i]) for i in (0, 1, 3)}
    assert [(file, type(error)) for file, error in failures] == [(str(files[0]), vistrel.Refused)]
    assert str(failures[0][1])
    assert [(file, type(error)) for file, error in more_failures] == [
        (str(files[2]), FileNotFoundError)
    ]


def test_measure_files_refuses_before_anything_runs(tmp_path, client):
    files = pictures(tmp_path)
    with pytest.raises(vistrel.Refused):
        vistrel.dask.measure_files(client, ["otsu"], files)
    with pytest.raises(ValueError):
        vistrel.dask.measure_files(client, ["bogus"], files)
    with pytest.raises(ValueError):
        vistrel.dask.measure_files(client, ["gray-weighted", "otsu"], files, min_area=-1)
    table, failures = vistrel.dask.measure_files(client, [], [tmp_path / "missing.bmp"])
    assert len(table) == 0 and table.dtype.names[0] == "file"
    assert isinstance(failures[0][1], FileNotFoundError)
