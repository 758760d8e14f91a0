# The two set-up commands: `make run` and `make test`.
# Both install the Debian packages that are missing, configure and build in build/.

PACKAGES := cmake g++ make ninja-build pkg-config ccache \
	libgtest-dev libgmock-dev libbenchmark-dev \
	qtbase5-dev libqt5serialport5-dev \
	libfreetype-dev fonts-dejavu-core fonts-liberation fonts-wqy-microhei nlohmann-json3-dev xvfb xauth \
	liblodepng-dev libjpeg62-turbo-dev libagg-dev \
	libsdl2-dev socat liblitehtml-dev libgumbo-dev \
	liblua5.3-dev lua-cjson-dev lua-socket-dev clang clang-tools libclang-rt-14-dev \
	jq espeak-ng sox dosfstools fusefat libseccomp-dev liburing-dev libfuse-dev openssh-sftp-server sshfs stress-ng \
	valgrind

BUILD_DIR := build
JOBS := $(shell nproc 2>/dev/null || echo 2)
SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)

# `make fuzz`: the fuzz targets built with clang, libFuzzer and the address and undefined-
# behaviour sanitizers in their own folder, each run for FUZZ_SECONDS, FUZZ_JOBS at a time;
# FUZZ_TARGETS names some of them (all when empty).
FUZZ_DIR := build-fuzz
FUZZ_SECONDS ?= 60
FUZZ_TARGETS ?=
FUZZ_JOBS ?= $(JOBS)

# `make check-memory`: the program's window started and closed with its firmware thread, built
# with the address (leak checker included) and undefined-behaviour sanitizers.
# `make check-threads`: the firmware loop on its thread beside the window's thread and the test
# harness, the Lua tests with their collections on the collection thread, and a seeded soak run,
# built with the thread sanitizer.

# `make soak STEPS=N SEED=S`: the long random run of the whole firmware, built with the address
# and undefined-behaviour sanitizers in build-asan (only its own target).
STEPS ?= 2000000
SEED ?= 1

# `make test-loaded LOAD_RUNS=3`: the whole suite beside LOAD_FACTOR busy loops per processor
# (stress-ng), LOAD_RUNS runs in a row, each bounded to LOAD_SECONDS.
LOAD_RUNS ?= 1
LOAD_FACTOR ?= 2
LOAD_SECONDS ?= 1800

.PHONY: run test test-loaded deps build fuzz check-memory check-threads soak

deps:
	@missing=""; \
	for p in $(PACKAGES); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q 'install ok installed' || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  echo "Installing:$$missing"; \
	  $(SUDO) apt-get update -qq && \
	  DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y -qq --no-install-recommends $$missing >/dev/null || exit 1; \
	fi

build: deps
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build $(BUILD_DIR) --parallel $(JOBS)

test: build
	@cd $(BUILD_DIR) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure --parallel $(JOBS)

test-loaded: build
	@LOAD_RUNS=$(LOAD_RUNS) LOAD_FACTOR=$(LOAD_FACTOR) LOAD_SECONDS=$(LOAD_SECONDS) tests/support/run-loaded.sh $(BUILD_DIR)

run: build
	@if [ -x $(BUILD_DIR)/vela-emulator ]; then \
	  $(BUILD_DIR)/vela-emulator; \
	else \
	  echo "The desktop program (vela-emulator) is not built yet: the firmware library, tests and benchmarks were built in $(BUILD_DIR)/."; \
	fi

fuzz: deps
	@CC=clang CXX=clang++ cmake -S . -B $(FUZZ_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELA_FUZZ=ON >/dev/null
	@cmake --build $(FUZZ_DIR) --parallel $(JOBS)
	@tests/fuzz/run-fuzzers.sh $(FUZZ_DIR) $(FUZZ_SECONDS) $(FUZZ_JOBS) $(FUZZ_TARGETS)

check-memory: deps
	@cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELA_SANITIZE=address,undefined >/dev/null
	@ASAN_OPTIONS=detect_leaks=0 cmake --build build-asan --parallel $(JOBS) --target app_tests ui_tests
	@CHECK_JOBS=$${CHECK_JOBS:-$(JOBS)} tests/sanitizers/run-checks.sh build-asan memory

check-threads: deps
	@cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELA_SANITIZE=thread >/dev/null
	@cmake --build build-tsan --parallel $(JOBS) --target app_tests ui_tests lua_tests vela_soak
	@CHECK_JOBS=$${CHECK_JOBS:-$(JOBS)} tests/sanitizers/run-checks.sh build-tsan threads

soak: deps
	@cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELA_SANITIZE=address,undefined >/dev/null
	@ASAN_OPTIONS=detect_leaks=0 cmake --build build-asan --parallel $(JOBS) --target vela_soak
	@ASAN_OPTIONS=detect_leaks=1:halt_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  LSAN_OPTIONS=suppressions=$(CURDIR)/tests/sanitizers/leaks.supp:print_suppressions=0 \
	  QT_QPA_PLATFORM=offscreen build-asan/vela_soak --steps $(STEPS) --seed $(SEED)
