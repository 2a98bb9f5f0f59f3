# Thin wrapper over CMake presets. `make play` runs the game, `make test` runs every test.
JOBS ?= $(shell nproc)

.PHONY: all setup release build-test play test tsan bench fuzz clean

all: release

setup:
	@bash scripts/setup-deps.sh

release: setup
	@cmake --preset release >/dev/null
	@cmake --build --preset release -j $(JOBS)

build-test: setup
	@cmake --preset test >/dev/null
	@cmake --build --preset test -j $(JOBS)

# The game runs from its own folder, so its "Saves" folder maps into the save area
# ($XDG_DATA_HOME/Sprindle/) however make was started. PLAY_DIR names another build.
PLAY_DIR ?= build/release
play: release
	cd $(PLAY_DIR) && ./sprindle $(ARGS)

test: build-test
	ctest --preset test -j $(JOBS)

# Builds the release preset and runs the benchmarks; BENCH=name runs one.
bench: release
	@cmake --build --preset release -j $(JOBS) --target benchmarks
	@bash bench/run.sh build/release

tsan: setup
	@cmake --preset tsan >/dev/null
	@cmake --build --preset tsan -j $(JOBS)
	ctest --preset tsan -j $(JOBS)

# Runs every fuzz target for FUZZ_SECONDS (default 60) on all cores; FUZZ=name runs one.
fuzz: setup
	@bash scripts/fuzz.sh

clean:
	rm -rf build
