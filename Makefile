# The two commands of the README, and the ones beside them.
#   make test            install what is missing, build, run every test
#   make play [FILE=f]   install what is missing, build, play the demo (or FILE)
#   make test-sanitize   every test under AddressSanitizer and UBSan
#   make fuzz            run the fuzz harness for FUZZ_SECONDS (default 60)
#   make install         install korvelin and korvelin-export under PREFIX
#   make bench           the decoder benchmark

BUILD        ?= build
BUILD_SAN    ?= build-sanitize
BUILD_FUZZ   ?= build-fuzz
PREFIX       ?= /usr/local
FUZZ_SECONDS ?= 60
JOBS         ?= $(shell nproc 2>/dev/null || echo 2)
# Warnings fail the build in CI (CI=true), and only warn on a developer's machine.
WERROR       ?= $(if $(filter true,$(CI)),ON,OFF)
DEMO         := $(BUILD)/demo.flc

.PHONY: deps build test test-sanitize fuzz play install bench clean

deps:
	@scripts/setup-deps.sh

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=$(PREFIX) -DKORVELIN_WERROR=$(WERROR)
	cmake --build $(BUILD) -j $(JOBS)

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

test-sanitize: deps
	cmake -S . -B $(BUILD_SAN) -DCMAKE_BUILD_TYPE=Debug -DKORVELIN_SANITIZE=ON -DKORVELIN_BENCH=OFF
	cmake --build $(BUILD_SAN) -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --test-dir $(BUILD_SAN) --output-on-failure -j $(JOBS)

fuzz: deps
	CC=clang CXX=clang++ cmake -S . -B $(BUILD_FUZZ) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVELIN_FUZZ=ON -DKORVELIN_TESTS=OFF
	cmake --build $(BUILD_FUZZ) -j $(JOBS) --target fuzz_flic
	scripts/run-fuzz.sh $(BUILD_FUZZ) $(FUZZ_SECONDS)

play: build
	@scripts/play.sh $(BUILD) "$(FILE)"

install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

bench: build
	$(BUILD)/bench/bench_decoder

clean:
	rm -rf $(BUILD) $(BUILD_SAN) $(BUILD_FUZZ)
