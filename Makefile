# `make run`: install what is missing, build, start Quensel with its test camera running
# (in $(RUN_DIR), whose Settings.txt names the test camera as running; written only when
# that folder has none yet, so what you change there is kept).
# `make test`: install what is missing, build, run every test.
# `make install PREFIX=...`: build, then install the program with its desktop entry, icons,
# AppStream metainfo and manual page under PREFIX (default /usr/local).
BUILD ?= build
JOBS ?= $(shell nproc)
RUN_ARGS ?= --test-camera
RUN_DIR ?= $(BUILD)/run
PREFIX ?= /usr/local

.PHONY: all deps configure build run start install test bench format clean

all: build

deps:
	@bash scripts/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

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

bench: build
	@for b in $(BUILD)/bench/*_bench; do echo "== $$b"; QT_QPA_PLATFORM=offscreen $$b; done
	@echo "== bench/preview_process.sh"; bash bench/preview_process.sh $(BUILD)

format:
	@find src tests bench -name '*.cpp' -o -name '*.h' | xargs clang-format -i

clean:
	rm -rf $(BUILD)
