# The optimised configuration the install check and the demo build in (sourced): as a package is
# built, without debug symbols (they only cost the build time here), and a unity build (several
# sources of a target compiled as one, so that Qt's and the standard headers are parsed once a
# batch, not once a file). The tests are off; the benchmarks come along for the test command.
release_options=(-DCMAKE_BUILD_TYPE=Release -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG"
  -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" -DQX_BUILD_TESTS=OFF -DQX_BUILD_BENCH=ON
  -DCMAKE_UNITY_BUILD=ON)
