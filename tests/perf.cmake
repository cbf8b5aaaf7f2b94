# Bit-identity of the faster paths: the kept resonance integrator state against integrating from
# epoch, and the trackers' lean loops against the straightforward ones.
satellite_test(test_kept_state SOURCES test_kept_state.cpp)
if(TARGET nowtrack_lib AND TARGET epochtrack_lib)
  satellite_test(test_tracker_identity SOURCES test_tracker_identity.cpp LIBS nowtrack_lib epochtrack_lib)
endif()
