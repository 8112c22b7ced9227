# make run   — install what is missing, build what the demo runs, start the local demo server and the client
# make test  — install what is missing, build, run every test
# make build — configure and build
# make bench — build and run the benchmarks
# make fuzz  — build the libFuzzer targets with clang and run each for FUZZ_RUNS inputs (or FUZZ_SECONDS) over its seed corpus

BUILD ?= build
BUILD_TYPE ?= Debug
JOBS ?= $(shell nproc)
FUZZ_BUILD ?= build-fuzz
FUZZ_RUNS ?= 1000000
FUZZ_SECONDS ?= 300

.PHONY: all setup configure build test run bench fuzz clean

all: build

setup:
	@bash scripts/setup

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE)

configure: setup $(BUILD)/build.ninja

build: configure
	cmake --build $(BUILD) -j $(JOBS)

test: build
	bash scripts/run-tests $(BUILD)

run: configure
	cmake --build $(BUILD) -j $(JOBS) --target demo
	bash scripts/demo $(BUILD)

# Each benchmark in a session of its own: no display, bus, keyring or runtime folder of the desktop's.
bench: build
	@for b in $(BUILD)/bench/*_bench; do echo "== $$b"; \
	  env -u DISPLAY -u WAYLAND_DISPLAY -u XDG_RUNTIME_DIR TOLVANEX_BENCH_KEYRING=1 tests/env/with-keyring $$b || exit 1; \
	done

fuzz: setup
	cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	      -DTOLVANEX_FUZZ=ON -DTOLVANEX_TESTS=OFF -DTOLVANEX_BENCH=OFF
	cmake --build $(FUZZ_BUILD) -j $(JOBS)
	@for f in $(FUZZ_BUILD)/fuzz/*_fuzz; do \
	  echo "== $$f"; $$f -runs=$(FUZZ_RUNS) -max_total_time=$(FUZZ_SECONDS) -max_len=1024 $(FUZZ_BUILD)/fuzz/corpus-$$(basename $$f _fuzz) || exit 1; \
	done

clean:
	rm -rf $(BUILD)
