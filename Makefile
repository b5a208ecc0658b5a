# Entry points: `make run`, `make test` and `make install` (PREFIX, default ~/.local; `make
# uninstall` removes it again). Each installs what is missing first.
SHELL := /bin/bash
JOBS ?= $(shell nproc)
BUILD_DEV := build/dev
BUILD_ASAN := build/asan
BUILD_BENCH := build/bench
BUILD_RUN := build/run
PREFIX ?= $(HOME)/.local
CMAKE_FLAGS ?=
HAVE_WEB := $(wildcard web/package.json)

.PHONY: run test install uninstall deps build-dev build-asan build-bench build-run web-build web-test bench format clean

deps:
	@scripts/install-deps.sh desktop web

web-build: deps
ifneq ($(HAVE_WEB),)
	@npm --prefix web run --silent build
endif

build-dev: deps web-build
	@cmake -S . -B $(BUILD_DEV) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTROVAN_BUILD_BENCH=OFF $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD_DEV) -j $(JOBS)

build-asan: deps web-build
	@cmake -S . -B $(BUILD_ASAN) -DCMAKE_BUILD_TYPE=Debug -DKESTROVAN_SANITIZE=ON $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD_ASAN) -j $(JOBS)

build-bench: deps
	@cmake -S . -B $(BUILD_BENCH) -DCMAKE_BUILD_TYPE=Release -DKESTROVAN_BUILD_TESTS=OFF $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD_BENCH) -j $(JOBS)

# Only what runs: the two programs and the shell module, no test suites or benchmarks.
build-run: deps web-build
	@cmake -S . -B $(BUILD_RUN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTROVAN_BUILD_TESTS=OFF -DKESTROVAN_BUILD_BENCH=OFF $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD_RUN) -j $(JOBS) --target kestrovan_tasks plovendale_server

run: build-run
	@$(BUILD_RUN)/apps/kestrovan_tasks

install: build-run
	@scripts/install.sh $(BUILD_RUN) "$(PREFIX)"

uninstall:
	@scripts/uninstall.sh "$(PREFIX)"

web-test: web-build
ifneq ($(HAVE_WEB),)
	@npm --prefix web run --silent test
	@npm --prefix web run --silent test:browser
endif

test: build-asan web-test
	@cd $(BUILD_ASAN) && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
		ctest --output-on-failure -j $(JOBS)
	@if [ -x scripts/gui-tests.sh ]; then scripts/gui-tests.sh $(BUILD_ASAN); fi

bench: build-bench
	@for b in $(BUILD_BENCH)/bench/*_bench; do echo "== $$b"; $$b; done

format:
	@git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	@rm -rf build
