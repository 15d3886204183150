# The two commands of the README, and the ones beside them.
#   make test            install what is missing, build, run every test
#   make play [FILE=f]   install what is missing, build, play the demo (or FILE)
#   make test-sanitize   every test under AddressSanitizer and UBSan
#   make test-tsan       every test under ThreadSanitizer
#   make test-clang      every test built with clang
#   make tidy            clang-tidy over every source; any finding fails
#   make fuzz            run every fuzz harness in turn, FUZZ_SECONDS each (default 60)
#   make fuzz-long       a campaign: every harness at once, HOURS each (default 1)
#   make install         install the programs (stripped), man pages and completion under PREFIX
#   make uninstall       remove exactly what the last make install put there
#   make bench           the benchmark table: decoding, encoding and playback against their anchors
#   make bench-decoder   the decoder's own benchmark (Google Benchmark)
#   make web             the player as a web page, in build-web/ (emscripten)
#   make web-serve       serves that page on 127.0.0.1 (PORT, default 8000)
#   make test-web        the page's tests in headless Chromium

BUILD        ?= build
BUILD_SAN    ?= build-sanitize
BUILD_TSAN   ?= build-tsan
BUILD_CLANG  ?= build-clang
BUILD_FUZZ   ?= build-fuzz
BUILD_WEB    ?= build-web
PORT         ?= 8000
PREFIX       ?= /usr/local
FUZZ_SECONDS ?= 60
HOURS        ?= 1
JOBS         ?= $(shell nproc 2>/dev/null || echo 2)
# Warnings fail the build in CI (CI=true), and only warn on a developer's machine.
WERROR       ?= $(if $(filter true,$(CI)),ON,OFF)
DEMO         := $(BUILD)/demo.flc
# The shared test corpus; by default ../shared/corpus beside the clone.
KORVELIN_CORPUS_DIR ?=
CORPUS_OPT   := $(if $(KORVELIN_CORPUS_DIR),-DKORVELIN_CORPUS_DIR=$(KORVELIN_CORPUS_DIR))

.PHONY: deps build test test-sanitize test-tsan test-clang tidy fuzz fuzz-build fuzz-long play install uninstall bench bench-decoder clean web web-serve test-web

deps:
	@scripts/setup-deps.sh build

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=$(PREFIX) -DKORVELIN_WERROR=$(WERROR) $(CORPUS_OPT)
	cmake --build $(BUILD) -j $(JOBS)

# The browser tests (label web) run under make test-web, which sets up what they need.
test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) -LE web

test-sanitize: deps
	cmake -S . -B $(BUILD_SAN) -DCMAKE_BUILD_TYPE=Debug -DKORVELIN_SANITIZE=ON -DKORVELIN_BENCH=OFF -DKORVELIN_WERROR=$(WERROR) $(CORPUS_OPT)
	cmake --build $(BUILD_SAN) -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --test-dir $(BUILD_SAN) --output-on-failure -j $(JOBS) -LE web

# libchafa and GLib run threads that ThreadSanitizer cannot see into (they are
# not instrumented); tests/tsan.supp names what it reports there.
test-tsan: deps
	cmake -S . -B $(BUILD_TSAN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVELIN_TSAN=ON -DKORVELIN_BENCH=OFF -DKORVELIN_WERROR=$(WERROR) $(CORPUS_OPT)
	cmake --build $(BUILD_TSAN) -j $(JOBS)
	TSAN_OPTIONS="suppressions=$(CURDIR)/tests/tsan.supp halt_on_error=1 second_deadlock_stack=1" \
	  ctest --test-dir $(BUILD_TSAN) --output-on-failure -j $(JOBS) -LE web

test-clang: deps
	@scripts/setup-deps.sh clang
	CC=clang CXX=clang++ cmake -S . -B $(BUILD_CLANG) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVELIN_BENCH=OFF -DKORVELIN_WERROR=$(WERROR) $(CORPUS_OPT)
	cmake --build $(BUILD_CLANG) -j $(JOBS)
	ctest --test-dir $(BUILD_CLANG) --output-on-failure -j $(JOBS) -LE web

tidy: build
	@scripts/setup-deps.sh tidy
	scripts/tidy.sh $(BUILD) $(JOBS)

fuzz-build: deps
	@scripts/setup-deps.sh fuzz
	CC=clang CXX=clang++ cmake -S . -B $(BUILD_FUZZ) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVELIN_FUZZ=ON -DKORVELIN_TESTS=OFF
	cmake --build $(BUILD_FUZZ) -j $(JOBS) --target fuzz_all

fuzz: fuzz-build
	scripts/run-fuzz.sh $(BUILD_FUZZ) $(FUZZ_SECONDS)

# The four harnesses run at once, one core each, for HOURS; the corpora they
# grow stay in $(BUILD_FUZZ)/fuzz-corpus for the next campaign.
fuzz-long: fuzz-build
	scripts/run-fuzz.sh --parallel $(BUILD_FUZZ) $$(( $(HOURS) * 3600 ))

play: build
	@scripts/play.sh $(BUILD) "$(FILE)"

install: build
	cmake --install $(BUILD) --prefix $(PREFIX) --strip

uninstall:
	@scripts/uninstall.sh $(BUILD)

# The anchors (ffmpeg and its libraries, Pillow, gifsicle) are installed
# before configuring, so that the ffmpeg timer is built.
bench:
	@scripts/setup-deps.sh build bench
	$(MAKE) build
	bench/run.sh $(BUILD)

bench-decoder: build
	$(BUILD)/bench/bench_decoder

# Emscripten's optimiser runs on node and needs Debian's node modules (acorn).
EMSCRIPTEN_ENV := NODE_PATH=/usr/share/nodejs

web:
	@scripts/setup-web.sh
	$(EMSCRIPTEN_ENV) emcmake cmake -S . -B $(BUILD_WEB) -DCMAKE_BUILD_TYPE=Release
	$(EMSCRIPTEN_ENV) cmake --build $(BUILD_WEB) -j $(JOBS)

web-serve: web
	@scripts/web-serve.sh $(BUILD_WEB) $(PORT)

# The native build too: the tests compare the page with the native player
# and korvelin-export.
test-web: web build
	@scripts/setup-web.sh --tests
	KORVELIN_WEB_DIR=$(abspath $(BUILD_WEB)) ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) -L web

clean:
	rm -rf $(BUILD) $(BUILD_SAN) $(BUILD_TSAN) $(BUILD_CLANG) $(BUILD_FUZZ) $(BUILD_WEB)
