# The fuzz targets, tests/fuzz/<name>_fuzz.cpp: built in a tree of their
# own (tests/fuzz/CMakeLists.txt, clang with libFuzzer, ASan and UBSan),
# run by `make fuzz` for a given time and by `make test` a few seconds each.
set(ZW_FUZZ_TARGETS key_decoder line_input x11_key_translation numeric_field drop_uri_list)
