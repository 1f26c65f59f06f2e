# Tarnwick: the commands of the README. Everything a fresh Debian 12 machine lacks is installed
# by `make deps`, which the other targets run first.
#   make run    install what is missing, build, start the program
#   make test   install what is missing, build, run every test
#   make build  install what is missing and build, starting nothing
#   make bench  build and run the benchmarks
#   make test-sanitize  the C++ unit tests under ASan and UBSan
#   make install [PREFIX=/usr/local] [DESTDIR=]  install the program and the sync server
#   make package  the Debian packages tarnwick and tarnwick-sync

BUILD_DIR ?= build
BUILD_TYPE ?= RelWithDebInfo
SYNC ?= on
PREFIX ?= /usr/local

APT_PACKAGES := cmake ninja-build g++ pkg-config libwebkitgtk-6.0-dev libgtk-4-dev libx11-dev \
  libbrotli-dev libcurl4-openssl-dev nlohmann-json3-dev libgtest-dev libbenchmark-dev \
  libboost1.81-dev libssl-dev libsqlite3-dev libpq-dev postgresql python3-aiosmtpd \
  xvfb xauth xdotool x11-utils chromium dbus-daemon \
  dpkg-dev fakeroot lintian desktop-file-utils appstream weston at-spi2-core python3-pyatspi gir1.2-atspi-2.0 \
  python3-fonttools python3-brotli unzip

SUDO := $(shell [ "$$(id -u)" -eq 0 ] || echo sudo)

.PHONY: all deps apt-deps npm-deps configure build run test test-sanitize bench install package clean

all: build

deps: apt-deps npm-deps

apt-deps:
	@missing=""; for p in $(APT_PACKAGES); do dpkg -s $$p >/dev/null 2>&1 || missing="$$missing $$p"; done; \
	if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then missing="$$missing nodejs npm"; fi; \
	if [ -n "$$missing" ]; then \
	  echo "Installing:$$missing"; \
	  $(SUDO) apt-get update -qq && DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y -qq --no-install-recommends $$missing; \
	fi
	@node -e 'const [a,b]=process.versions.node.split(".").map(Number); if (a<20||(a===20&&b<19)) { console.error("Node.js 20.19 or newer is needed, found "+process.versions.node); process.exit(1) }'

npm-deps: node_modules/.installed

node_modules/.installed: package.json package-lock.json
	npm ci --no-audit --no-fund
	@touch $@

configure: deps
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE)

build: configure
	cmake --build $(BUILD_DIR)

# `make run` starts a local sync server beside the program (tools/run-with-local-sync.sh);
# `make run SYNC=off` starts the program alone.
run: build
	@if [ -z "$$DISPLAY" ] && [ -z "$$WAYLAND_DISPLAY" ]; then \
	  echo "No display found: running Tarnwick under xvfb-run (an invisible X server)."; \
	  SYNC=$(SYNC) xvfb-run -a -s "-screen 0 1920x1080x24" tools/run-with-local-sync.sh $(BUILD_DIR) -- $(BUILD_DIR)/src/tarnwick; \
	else \
	  SYNC=$(SYNC) tools/run-with-local-sync.sh $(BUILD_DIR) -- $(BUILD_DIR)/src/tarnwick; \
	fi

# After a failure, tools/test-failures.sh repeats what failed at the end of the log.
test: build
	ctest --test-dir $(BUILD_DIR) --output-on-failure --timeout 900 || { tools/test-failures.sh $(BUILD_DIR); exit 1; }

# The C++ unit tests once more, built with AddressSanitizer and UndefinedBehaviorSanitizer.
test-sanitize: deps
	cmake -S . -B $(BUILD_DIR)-sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTARNWICK_SANITIZE=ON -DTARNWICK_BUILD_BENCH=OFF
	cmake --build $(BUILD_DIR)-sanitize
	ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
	  ctest --test-dir $(BUILD_DIR)-sanitize -L unit --output-on-failure || { tools/test-failures.sh $(BUILD_DIR)-sanitize; exit 1; }

bench: build
	bench/run-benchmarks.sh $(BUILD_DIR)

# The program and the sync server under PREFIX (DESTDIR for a staging root): executables, desktop
# entry, icons, AppStream file, manual pages, the server's systemd unit and configuration.
install: build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD_DIR) --prefix $(PREFIX)

# The Debian packages tarnwick and tarnwick-sync, in $(BUILD_DIR)/packages/.
package: build
	cmake --build $(BUILD_DIR) --target packages

clean:
	rm -rf $(BUILD_DIR)
