# `make run`: install what is missing, build, start Quensel with its test camera running
# (in $(RUN_DIR), whose Settings.txt names the test camera as running; written only when
# that folder has none yet, so what you change there is kept).
# `make test`: install what is missing, build, run every test.
# `make install PREFIX=...`: build, then install the program with its desktop entry, icons,
# AppStream metainfo and manual page under PREFIX (default /usr/local).
# `make test-sanitize`: every test again, built with AddressSanitizer and UBSan.
# `make fuzz`: build the fuzz targets (clang) and run each for FUZZ_SECONDS.
BUILD ?= build
JOBS ?= $(shell nproc)
RUN_ARGS ?= --test-camera
RUN_DIR ?= $(BUILD)/run
PREFIX ?= /usr/local
SANITIZE_BUILD ?= build-sanitize
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60

# Compilations go through ccache when it is there (scripts/install-deps.sh installs it):
# paths relative to the sources and no build folder in the key, so that the second build
# of the program made by the test install_minimal_build, beside $(BUILD), takes every
# object from the cache the first build filled.
CCACHE_LAUNCHER = $$(command -v ccache >/dev/null && echo \
  -DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
export CCACHE_BASEDIR ?= $(CURDIR)
export CCACHE_NOHASHDIR ?= 1

.PHONY: all deps configure build run start install test test-sanitize fuzz bench format clean

all: build

deps:
	@bash scripts/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CCACHE_LAUNCHER) >/dev/null

build: configure
	@cmake --build $(BUILD) -j$(JOBS)

run: build
	@$(MAKE) --no-print-directory start

# Starts the program already built in $(BUILD).
start:
	@mkdir -p "$(RUN_DIR)"
	@test -e "$(RUN_DIR)/Settings.txt" || printf '#FALSE#\r\n0\r\n"Test Camera"\r\n' > "$(RUN_DIR)/Settings.txt"
	cd "$(RUN_DIR)" && "$(abspath $(BUILD))/quensel" $(RUN_ARGS)

install: build
	cmake --install $(BUILD) --prefix "$(PREFIX)"

test: build
	cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j$(JOBS) --timeout 300

# Tests unsuitable under the sanitizers carry the label "no-sanitize" (see tests/).
test-sanitize: deps
	@cmake -S . -B $(SANITIZE_BUILD) -DCMAKE_BUILD_TYPE=Debug -DQUENSEL_SANITIZE=ON >/dev/null
	@cmake --build $(SANITIZE_BUILD) -j$(JOBS)
	cd $(SANITIZE_BUILD) && $(CURDIR)/tests/sanitize/env.sh \
	  ctest --output-on-failure -j$(JOBS) --timeout 600 -LE no-sanitize

fuzz: deps
	@cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=Debug -DQUENSEL_FUZZ=ON \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
	@cmake --build $(FUZZ_BUILD) -j$(JOBS) --target fuzzers
	@fuzz/run.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

bench: build
	@for b in $(BUILD)/bench/*_bench; do echo "== $$b"; QT_QPA_PLATFORM=offscreen $$b; done
	@echo "== $(BUILD)/bench/preview_bench on an X server"; xvfb-run -a -s "-screen 0 1280x1024x24" env QT_QPA_PLATFORM=xcb $(BUILD)/bench/preview_bench
	@echo "== bench/preview_process.sh"; bash bench/preview_process.sh $(BUILD)
	@echo "== bench/preview_screens.sh"; bash bench/preview_screens.sh $(BUILD)
	@echo "== bench/large_view_process.sh"; bash bench/large_view_process.sh $(BUILD)
	@echo "== bench/start_names.sh"; bash bench/start_names.sh $(BUILD)
	@echo "== bench/record_process.sh"; bash bench/record_process.sh $(BUILD)

format:
	@find src tests bench fuzz -name '*.cpp' -o -name '*.h' | xargs clang-format -i

clean:
	rm -rf $(BUILD) $(BUILD)-minimal $(SANITIZE_BUILD) $(FUZZ_BUILD)
