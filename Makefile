# `make run` and `make test` install what is missing, build and go; ./run.sh
# and ./test.sh do the same on a machine that has no make yet.

BUILD_DIR  ?= build
BUILD_TYPE ?= RelWithDebInfo
JOBS       ?= $(shell nproc)
SAMPLE_DIR := $(BUILD_DIR)/sample-bot
FIRST_RUN_DIR := $(BUILD_DIR)/first-run-bot
PROGRAM    := gvconfigurator
MANDIR     ?= /usr/local/share/man

BENCH_PACKAGES := libbenchmark-dev libinih-dev
WINDOWS_PACKAGES := g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-tools wine wine64 \
                    ninja-build cmake qt6-base-dev qt6-base-dev-tools dpkg-dev xz-utils patch zip fonts-dejavu-core \
                    xvfb xauth
FUZZ_PACKAGES  := clang libclang-rt-14-dev

.PHONY: all deps configure build program test test-sanitize format-check run run-first install check-bot-dir bench bench-connection bench-memory fuzz screenshots windows windows-test windows-screenshot clean

all: build

deps:
	@sh tools/install-packages.sh

# Configured once; the build runs CMake again by itself when its files change.
$(BUILD_DIR)/CMakeCache.txt: | deps
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) $(CMAKE_ARGS)

configure: deps $(BUILD_DIR)/CMakeCache.txt

build: configure
	cmake --build $(BUILD_DIR) -j$(JOBS)

program: configure
	cmake --build $(BUILD_DIR) -j$(JOBS) --target $(PROGRAM)

test: build
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j$(JOBS)

# The whole test suite once more, built by clang with AddressSanitizer and
# UndefinedBehaviorSanitizer and warnings as errors, in a folder of its own.
# The code as .clang-format lays it out (clang-format 14, Debian 12's).
format-check:
	@sh tools/install-packages.sh clang-format
	git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run --Werror

$(BUILD_DIR)-sanitize/CMakeCache.txt: | deps
	@sh tools/install-packages.sh $(FUZZ_PACKAGES)
	CXX=clang++ cmake -S . -B $(BUILD_DIR)-sanitize -DCMAKE_BUILD_TYPE=Debug -DGV_SANITIZE=ON -DGV_WERROR=ON

test-sanitize: deps $(BUILD_DIR)-sanitize/CMakeCache.txt
	@sh tools/install-packages.sh $(FUZZ_PACKAGES)
	cmake --build $(BUILD_DIR)-sanitize -j$(JOBS)
	ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
		ctest --test-dir $(BUILD_DIR)-sanitize --output-on-failure -j$(JOBS)

# The program works on the folder its executable sits in, so it is copied
# into a sample bot folder that is laid out once and then kept.
run: program
	@if [ ! -d $(SAMPLE_DIR) ]; then \
		mkdir -p $(SAMPLE_DIR) && cp -p sample/galvor.cfg sample/Moderators.cfg sample/gvloader.exe $(SAMPLE_DIR)/; \
	fi
	cp $(BUILD_DIR)/shell/$(PROGRAM) $(SAMPLE_DIR)/$(PROGRAM)
	cd $(SAMPLE_DIR) && ./$(PROGRAM)

# A bot folder as unpacked, without its settings: emptied each time.
run-first: program
	rm -rf $(FIRST_RUN_DIR) && mkdir -p $(FIRST_RUN_DIR)
	cp -p sample/gvloader.exe $(BUILD_DIR)/shell/$(PROGRAM) $(FIRST_RUN_DIR)/
	cd $(FIRST_RUN_DIR) && ./$(PROGRAM)

# What is installed is built without the tests and their fault seam.
$(BUILD_DIR)-release/CMakeCache.txt: | deps
	cmake -S . -B $(BUILD_DIR)-release -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF

install: check-bot-dir deps $(BUILD_DIR)-release/CMakeCache.txt
	cmake --build $(BUILD_DIR)-release -j$(JOBS) --target $(PROGRAM) gvconfig
	install -m 0755 -s $(BUILD_DIR)-release/shell/$(PROGRAM) "$(BOT_DIR)/$(PROGRAM)"
	install -m 0755 -s $(BUILD_DIR)-release/cli/gvconfig "$(BOT_DIR)/gvconfig"
	install -d $(MANDIR)/man1 && install -m 0644 docs/gvconfig.1 $(MANDIR)/man1/gvconfig.1

check-bot-dir:
	@test -n "$(BOT_DIR)" || { echo "usage: make install BOT_DIR=/path/to/the/bot" >&2; exit 2; }
	@test -d "$(BOT_DIR)" || { echo "$(BOT_DIR) is not a folder" >&2; exit 2; }
	@test -f "$(BOT_DIR)/galvor.cfg" || echo "warning: $(BOT_DIR) holds no galvor.cfg; the program works on the folder it is in" >&2

$(BUILD_DIR)-bench/CMakeCache.txt: | deps
	@sh tools/install-packages.sh $(BENCH_PACKAGES)
	cmake -S . -B $(BUILD_DIR)-bench -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DBUILD_TESTING=OFF -DGV_BUILD_BENCHMARKS=ON

bench: deps $(BUILD_DIR)-bench/CMakeCache.txt
	@sh tools/install-packages.sh $(BENCH_PACKAGES)
	cmake --build $(BUILD_DIR)-bench -j$(JOBS) --target profile_bench
	$(BUILD_DIR)-bench/bench/profile_bench

# The connection check's good run beside a minimal client, against inspircd
# with anope on loopback.
bench-connection: build
	bash bench/connection-check.sh $(BUILD_DIR)/cli/gvconfig $(abspath $(BUILD_DIR))/irc-network

# The most memory each command takes, as a multiple of its file.
bench-memory: build
	@sh tools/install-packages.sh time python3
	bash bench/memory.sh $(BUILD_DIR)/cli/gvconfig

$(BUILD_DIR)-fuzz/CMakeCache.txt: | deps
	@sh tools/install-packages.sh $(FUZZ_PACKAGES)
	CXX=clang++ cmake -S . -B $(BUILD_DIR)-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF -DFUZZ=ON

fuzz: deps $(BUILD_DIR)-fuzz/CMakeCache.txt
	@sh tools/install-packages.sh $(FUZZ_PACKAGES)
	cmake --build $(BUILD_DIR)-fuzz -j$(JOBS) --target profile_fuzzer
	mkdir -p $(BUILD_DIR)-fuzz/corpus
	$(BUILD_DIR)-fuzz/fuzz/profile_fuzzer -max_total_time=$${FUZZ_SECONDS:-60} $(if $(FUZZ_JOBS),-fork=$(FUZZ_JOBS)) \
		$(BUILD_DIR)-fuzz/corpus fuzz/corpus

screenshots: configure
	cmake --build $(BUILD_DIR) -j$(JOBS) --target gvscreenshots
	QT_QPA_PLATFORM=offscreen $(BUILD_DIR)/tools/gvscreenshots docs/screenshots

# The Windows package and its tests under Wine; the cross-built Qt is kept
# in ~/.cache/gvconfigurator for later runs.
windows:
	@sh tools/install-packages.sh $(WINDOWS_PACKAGES)
	sh tools/windows/build.sh package

windows-test:
	@sh tools/install-packages.sh $(WINDOWS_PACKAGES)
	sh tools/windows/build.sh test

windows-screenshot:
	@sh tools/install-packages.sh $(WINDOWS_PACKAGES)
	sh tools/windows/build.sh screenshot

clean:
	rm -rf $(BUILD_DIR) $(BUILD_DIR)-bench $(BUILD_DIR)-fuzz $(BUILD_DIR)-sanitize $(BUILD_DIR)-release build-windows
