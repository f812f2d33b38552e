# Front door: `make run` and `make test` install what is missing, build and go.

BUILD_DIR  ?= build
BUILD_TYPE ?= RelWithDebInfo
JOBS       ?= $(shell nproc)
SAMPLE_DIR := $(BUILD_DIR)/sample-bot
PROGRAM    := gvconfigurator

PACKAGES       := cmake g++ make qt6-base-dev fonts-dejavu-core
BENCH_PACKAGES := libbenchmark-dev libinih-dev
FUZZ_PACKAGES  := clang libclang-rt-14-dev

# Installs the Debian packages given in PKGS that are not installed yet.
define install_missing
	@missing=""; \
	for p in $(1); do \
		dpkg-query -W -f='$${Status}' "$$p" 2>/dev/null | grep -q 'ok installed' || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
		echo "Installing:$$missing"; \
		sudo=""; [ "$$(id -u)" -eq 0 ] || sudo=sudo; \
		export DEBIAN_FRONTEND=noninteractive; \
		$$sudo apt-get update && $$sudo apt-get install -y --no-install-recommends $$missing; \
	fi
endef

.PHONY: all deps configure build program test run install bench fuzz screenshots clean

all: build

deps:
	$(call install_missing,$(PACKAGES))

configure: deps
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE)

build: configure
	cmake --build $(BUILD_DIR) -j$(JOBS)

program: configure
	cmake --build $(BUILD_DIR) -j$(JOBS) --target $(PROGRAM)

test: build
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j$(JOBS)

# The program works on the folder its executable sits in, so it is copied
# into a sample bot folder that is laid out once and then kept.
run: program
	@if [ ! -d $(SAMPLE_DIR) ]; then \
		mkdir -p $(SAMPLE_DIR) && cp -p sample/galvor.cfg sample/Moderators.cfg sample/gvloader.exe $(SAMPLE_DIR)/; \
	fi
	cp $(BUILD_DIR)/shell/$(PROGRAM) $(SAMPLE_DIR)/$(PROGRAM)
	cd $(SAMPLE_DIR) && ./$(PROGRAM)

install: program
	@test -n "$(BOT_DIR)" || { echo "usage: make install BOT_DIR=/path/to/the/bot"; exit 2; }
	@test -d "$(BOT_DIR)" || { echo "$(BOT_DIR) is not a folder"; exit 2; }
	install -m 0755 $(BUILD_DIR)/shell/$(PROGRAM) "$(BOT_DIR)/$(PROGRAM)"

bench: deps
	$(call install_missing,$(BENCH_PACKAGES))
	cmake -S . -B $(BUILD_DIR)-bench -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DGV_BUILD_BENCHMARKS=ON
	cmake --build $(BUILD_DIR)-bench -j$(JOBS) --target profile_bench
	$(BUILD_DIR)-bench/bench/profile_bench

fuzz: deps
	$(call install_missing,$(FUZZ_PACKAGES))
	CXX=clang++ cmake -S . -B $(BUILD_DIR)-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF -DFUZZ=ON
	cmake --build $(BUILD_DIR)-fuzz -j$(JOBS) --target profile_fuzzer
	mkdir -p $(BUILD_DIR)-fuzz/corpus
	$(BUILD_DIR)-fuzz/fuzz/profile_fuzzer -max_total_time=$${FUZZ_SECONDS:-60} $(BUILD_DIR)-fuzz/corpus fuzz/corpus

screenshots: configure
	cmake --build $(BUILD_DIR) -j$(JOBS) --target gvscreenshots
	QT_QPA_PLATFORM=offscreen $(BUILD_DIR)/tools/gvscreenshots docs/screenshots

clean:
	rm -rf $(BUILD_DIR) $(BUILD_DIR)-bench $(BUILD_DIR)-fuzz
