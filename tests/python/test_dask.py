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
