# The two commands a newcomer needs are `make run` and `make test`; each does its own set-up.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo

# What a target installs (scripts/install-deps PURPOSE) and builds: `make run` and `make demo` only
# the packages that build and run the window, without the tests; the test, bench, fuzz and
# package targets add their own tools. A plain `make build` is a developer's build, tests included.
DEPS_FOR = test
run demo package: DEPS_FOR = run
test test-cpp test-ui test-e2e: DEPS_FOR = test
bench: DEPS_FOR = bench
fuzz: DEPS_FOR = fuzz
package-test: DEPS_FOR = package
BUILD_TESTS = $(if $(filter run package,$(DEPS_FOR)),OFF,ON)
BUILD_BENCH = $(if $(filter bench,$(DEPS_FOR)),ON,OFF)

.PHONY: all deps ui build run demo test test-cpp test-ui test-e2e bench fuzz package package-test \
	format clean

all: build

deps:
	@scripts/install-deps $(DEPS_FOR)

# The page is built first: the application embeds ui/dist.
ui: deps
	@if [ -f ui/package.json ]; then cd ui && npm run --silent build; fi

build: deps ui
	@cmake -S . -B $(BUILD_DIR) $(CMAKE_FLAGS) -DBUILD_TESTING=$(BUILD_TESTS) \
		-DKAVRI_BUILD_BENCH=$(BUILD_BENCH) > $(BUILD_DIR).configure.log 2>&1 || (cat $(BUILD_DIR).configure.log; exit 1)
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

# The Debian package build/kavri-select_<version>_amd64.deb, and its test in a clean Debian root.
package: build
	@scripts/make-package

# The package's own build installs only what `run` needs; the test's tools come here.
package-test: package
	@scripts/install-deps package
	@scripts/package-test

format:
	@find src tests bench tools fuzz -path '*/node_modules' -prune -o \( -name '*.cpp' -o -name '*.h' \) -print | xargs clang-format -i
	@if [ -f ui/package.json ]; then cd ui && npm run --silent format; fi

clean:
	rm -rf $(BUILD_DIR) $(BUILD_DIR).configure.log ui/dist
