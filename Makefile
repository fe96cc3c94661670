# The two commands of the README; each installs what is missing first.
BUILD ?= build
JOBS ?= $(shell nproc)
KORVANA_STORE_TOOL = $(BUILD)/tools/korvana-store

.PHONY: all bootstrap configure build run test bench package screenshots format clean

all: build

bootstrap:
	@scripts/bootstrap.sh

configure: bootstrap
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

# Creates the default store when there is none, then starts the program.
run: build
	@store=$$($(KORVANA_STORE_TOOL) where) && { [ -e "$$store" ] || $(KORVANA_STORE_TOOL) init "$$store"; }
	$(BUILD)/src/korvana

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 300

bench: build
	@for b in $(BUILD)/bench/bench_*; do [ -x "$$b" ] && "$$b"; done

package: build
	cd $(BUILD) && cpack -G DEB

screenshots: build
	$(BUILD)/tools/korvana-screenshots docs/screenshots

format:
	@find src tools tests bench \( -name '*.cpp' -o -name '*.h' \) -print0 | xargs -0 clang-format -i

clean:
	rm -rf $(BUILD)
