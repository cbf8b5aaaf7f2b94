"""Element sets from OMM values: Satellite.from_omm and catalogues in the OMM JSON encoding, read
by the library's OMM reader."""

import numpy as np
import pytest

import satellite

# The ISS on 2026-05-13 as published in OMM (values as the publisher prints them) and the same
# element set as TLE (epoch field 26133.42450843 = 10:11:17.528352).
ISS_OMM = {
    "OBJECT_NAME": "ISS (ZARYA)", "OBJECT_ID": "1998-067A", "EPOCH": "2026-05-13T10:11:17.528352",
    "MEAN_MOTION": 15.4920355, "ECCENTRICITY": 0.0007522, "INCLINATION": 51.631, "RA_OF_ASC_NODE": 112.1825,
    "ARG_OF_PERICENTER": 54.1994, "MEAN_ANOMALY": 305.9693, "EPHEMERIS_TYPE": 0, "CLASSIFICATION_TYPE": "U",
    "NORAD_CAT_ID": 25544, "ELEMENT_SET_NO": 999, "REV_AT_EPOCH": 56636, "BSTAR": 0.9508e-4,
    "MEAN_MOTION_DOT": 0.4829e-4, "MEAN_MOTION_DDOT": 0,
}
ISS_LINE1 = "1 25544U 98067A   26133.42450843  .00004829  00000-0  95080-4 0  9990"
ISS_LINE2 = "2 25544  51.6310 112.1825 0007522  54.1994 305.9693 15.49203550566360"


@pytest.mark.parametrize("as_strings", [False, True])
def test_from_omm_is_the_element_set_of_the_tle(as_strings):
    mapping = {k: (str(v) if as_strings else v) for k, v in ISS_OMM.items()}
    sat = satellite.Satellite.from_omm(mapping)
    tle = satellite.Satellite.from_tle(ISS_LINE1, ISS_LINE2)
    assert (sat.satnum, sat.name) == (25544, "ISS (ZARYA)")
    assert sat.epoch == np.datetime64("2026-05-13T10:11:17.528352") == tle.epoch
    assert (sat.mean_motion, sat.eccentricity, sat.inclination, sat.bstar) == (15.4920355, 0.0007522, 51.631, 0.9508e-4)
    minutes = np.arange(0.0, 1440.0, 90.0)
    r, _, error = sat.propagate(minutes)
    r_tle, _, _ = tle.propagate(minutes)
    assert (error == 0).all()
    np.testing.assert_allclose(r, r_tle, atol=1e-6, rtol=0)


def test_from_omm_refuses_an_incomplete_mapping():
    incomplete = {k: v for k, v in ISS_OMM.items() if k != "MEAN_MOTION"}
    with pytest.raises(ValueError, match="MEAN_MOTION"):
        satellite.Satellite.from_omm(incomplete)


def test_json_catalogue_text():
    import json

    catalogue = satellite.read_catalogue(json.dumps([ISS_OMM, dict(ISS_OMM, NORAD_CAT_ID=25545)]))
    assert [s.satnum for s in catalogue] == [25544, 25545]
