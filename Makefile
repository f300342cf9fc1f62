# Thin wrapper: installs missing packages, configures and builds with CMake.
BUILD ?= build
WINDOWS_BUILD ?= build-windows
# The fuzz targets' tree (clang, libFuzzer, ASan and UBSan), and how long
# `make fuzz` runs each target.
FUZZ_BUILD ?= $(BUILD)-fuzz
FUZZ_SECONDS ?= 60
JOBS  ?= $(shell nproc)

.PHONY: all deps windows-deps windows test-windows package-windows configure build run test \
	bench package fuzz-build fuzz clean

# No "Entering directory" lines from the make that CMake runs.
MAKEFLAGS += --no-print-directory

all: build

deps:
	@bash tools/install-deps.sh

# Static freeglut, GLEW and GoogleTest for the Windows cross-build.
windows-deps:
	@bash tools/windows-deps.sh $(WINDOWS_BUILD)

# The Windows program, cross-built with mingw-w64: $(WINDOWS_BUILD)/zukunftswert.exe
# and the unit tests.
windows: windows-deps
	@cmake -S . -B $(WINDOWS_BUILD) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-toolchain.cmake \
		-DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build $(WINDOWS_BUILD) -j $(JOBS)

# The Windows program's unit and window tests under wine.
test-windows: windows configure
	@bash tools/test-windows.sh $(WINDOWS_BUILD) $(BUILD)

# A zip with the Windows program, the licence and a short README.
package-windows: windows
	@bash tools/package-windows.sh $(WINDOWS_BUILD)

# The tests of the fuzz targets in $(BUILD) run what $(FUZZ_BUILD) holds.
configure: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		-DZW_FUZZ_BUILD=$(abspath $(FUZZ_BUILD)) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

# Only the program: the tests are built by `make test`.
run: configure
	@cmake --build $(BUILD) -j $(JOBS) --target zukunftswert
	./$(BUILD)/zukunftswert

test: build fuzz-build
	@cd $(BUILD) && ctest --output-on-failure -j 1 -LE windows

fuzz-build: deps
	@cmake -S tests/fuzz -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		-DCMAKE_CXX_COMPILER=clang++ >/dev/null
	@cmake --build $(FUZZ_BUILD) -j $(JOBS)

# Each fuzz target for FUZZ_SECONDS, its corpus kept in $(FUZZ_BUILD)/corpus.
fuzz: fuzz-build
	@bash tools/run-fuzz.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

bench: deps
	@cmake -S . -B $(BUILD)-bench -DCMAKE_BUILD_TYPE=Release -DZW_BUILD_BENCH=ON -DZW_BUILD_TESTS=OFF >/dev/null
	@cmake --build $(BUILD)-bench -j $(JOBS)
	@for b in $(BUILD)-bench/bench/bench_*; do echo "== $$b"; $$b; done
	@bash bench/measure_process.sh

# The Debian package, from the program and its data alone.
package: configure
	@cmake --build $(BUILD) -j $(JOBS) --target zukunftswert zw_data
	@cd $(BUILD) && cpack -G DEB

clean:
	rm -rf $(BUILD) $(BUILD)-bench $(WINDOWS_BUILD) $(FUZZ_BUILD)
