# The two commands a newcomer needs are `make run` and `make test`; each does its own set-up.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo

.PHONY: all deps ui build run demo test test-cpp test-ui test-e2e bench fuzz format clean

all: build

deps:
	@scripts/install-deps

# The page is built first: the application embeds ui/dist.
ui: deps
	@if [ -f ui/package.json ]; then cd ui && npm run --silent build; fi

build: deps ui
	@cmake -S . -B $(BUILD_DIR) $(CMAKE_FLAGS) > $(BUILD_DIR).configure.log 2>&1 || (cat $(BUILD_DIR).configure.log; exit 1)
	@cmake --build $(BUILD_DIR) -j $(JOBS) -- --no-print-directory

run: build
	@scripts/run-app

demo: build
	@scripts/run-app --demo

test: build
	@scripts/run-tests

test-cpp: build
	@scripts/run-tests cpp

# The page's integration tests run against the built command-line bridge.
test-ui: build
	@scripts/run-tests ui

test-e2e: build
	@scripts/run-tests e2e

bench: build
	@scripts/run-bench

fuzz: deps
	@scripts/run-fuzz

format:
	@find src tests bench tools fuzz -path '*/node_modules' -prune -o \( -name '*.cpp' -o -name '*.h' \) -print | xargs clang-format -i
	@if [ -f ui/package.json ]; then cd ui && npm run --silent format; fi

clean:
	rm -rf $(BUILD_DIR) $(BUILD_DIR).configure.log ui/dist
