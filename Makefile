# The two set-up commands: `make run` and `make test`.
# Both install the Debian packages that are missing, configure and build in build/.

PACKAGES := cmake g++ make ninja-build pkg-config ccache \
	libgtest-dev libgmock-dev libbenchmark-dev \
	qtbase5-dev libqt5serialport5-dev \
	libfreetype-dev fonts-dejavu-core fonts-wqy-microhei nlohmann-json3-dev xvfb xauth \
	liblodepng-dev libjpeg62-turbo-dev libagg-dev \
	libsdl2-dev socat liblitehtml-dev libgumbo-dev \
	liblua5.3-dev lua-cjson-dev lua-socket-dev

BUILD_DIR := build
JOBS := $(shell nproc 2>/dev/null || echo 2)
SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)

.PHONY: run test deps build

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

run: build
	@if [ -x $(BUILD_DIR)/vela-emulator ]; then \
	  $(BUILD_DIR)/vela-emulator; \
	else \
	  echo "The desktop program (vela-emulator) is not built yet: the firmware library, tests and benchmarks were built in $(BUILD_DIR)/."; \
	fi
