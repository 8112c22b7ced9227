# make run   — install what is missing, build, start the local demo server and the client
# make test  — install what is missing, build, run every test
# make build — configure and build
# make bench — build and run the benchmarks

BUILD ?= build
BUILD_TYPE ?= Debug
JOBS ?= $(shell nproc)

.PHONY: all setup configure build test run bench clean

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

run: build
	bash scripts/demo $(BUILD)

bench: build
	@for b in $(BUILD)/bench/*_bench; do echo "== $$b"; $$b || exit 1; done

clean:
	rm -rf $(BUILD)
