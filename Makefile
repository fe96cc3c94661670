# The two commands of the README; each installs what is missing first.
BUILD ?= build
JOBS ?= $(shell nproc)
KORVANA_STORE_TOOL = $(BUILD)/tools/korvana-store

.PHONY: all bootstrap configure build run test bench fuzz package screenshots format clean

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

# The filter parser under libFuzzer for FUZZ_SECONDS, in its own clang build. New inputs go to
# $(FUZZ_BUILD)/corpus, a failing one to $(FUZZ_BUILD)/crash-*; add those worth keeping to
# tests/fuzz/corpus, which `make test` replays.
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 180
fuzz: bootstrap
	@command -v clang++ >/dev/null || { echo "make fuzz needs clang: apt-get install clang"; exit 1; }
	@CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVANA_FUZZ=ON >/dev/null
	@cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz_filter
	@mkdir -p $(FUZZ_BUILD)/corpus
	$(FUZZ_BUILD)/tests/fuzz/fuzz_filter -max_total_time=$(FUZZ_SECONDS) -timeout=10 \
	  -dict=tests/fuzz/filter.dict -artifact_prefix=$(FUZZ_BUILD)/ $(FUZZ_BUILD)/corpus tests/fuzz/corpus

package: build
	cd $(BUILD) && cpack -G DEB

screenshots: build
	$(BUILD)/tools/korvana-screenshots docs/screenshots

format:
	@find src tools tests bench \( -name '*.cpp' -o -name '*.h' \) -print0 | xargs -0 clang-format -i

clean:
	rm -rf $(BUILD)
