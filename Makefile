# Thin wrapper: installs missing packages, configures and builds with CMake.
BUILD ?= build
JOBS  ?= $(shell nproc)

.PHONY: all deps windows-deps configure build run test bench package clean

# No "Entering directory" lines from the make that CMake runs.
MAKEFLAGS += --no-print-directory

all: build

deps:
	@bash tools/install-deps.sh

# Static freeglut, GLEW and GoogleTest for the Windows cross-build.
windows-deps:
	@bash tools/windows-deps.sh build-windows

configure: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

# Only the program: the tests are built by `make test`.
run: configure
	@cmake --build $(BUILD) -j $(JOBS) --target zukunftswert
	./$(BUILD)/zukunftswert

test: build
	@cd $(BUILD) && ctest --output-on-failure -j 1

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
	rm -rf $(BUILD) $(BUILD)-bench
