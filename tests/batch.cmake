# Batch propagation and look angles: the exact path against the per-set calls, bit for bit.
satellite_test(test_batch SOURCES test_batch.cpp LIBS satellite_batch satellite_search satellite_catalogue satverify_core)
