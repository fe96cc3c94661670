# The two commands of the README; each installs what is missing first.
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: all bootstrap configure build run test bench fuzz fuzz-search package screenshots format clean

all: build

bootstrap:
	@scripts/bootstrap.sh

# Ninja for a new build folder: one line of progress instead of make's directory chatter.
# A folder made before keeps its generator.
configure: bootstrap
	@if [ -f $(BUILD)/CMakeCache.txt ]; then generator=; else generator="-G Ninja"; fi; \
	cmake -S . -B $(BUILD) $$generator -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS) $(if $(wildcard $(BUILD)/Makefile),-- --no-print-directory)

# The store: KORVANA_STORE, the machine's, or one under the build folder (the script says which).
run: build
	@scripts/run.sh $(BUILD)

test: build
	@cd $(BUILD) && ctest --progress --output-on-failure -j $(JOBS) --timeout 300

# The benchmark programs only, not the folders beside them.
bench: build
	@for b in $(BUILD)/bench/bench_*; do \
	  if [ -f "$$b" ] && [ -x "$$b" ]; then "$$b" || exit 1; fi; \
	done

# A fuzz target under libFuzzer for FUZZ_SECONDS, in its own clang build: `make fuzz` the
# filter parser, `make fuzz-search` what is typed in the find bar. New inputs go to
# $(FUZZ_BUILD)/corpus (search_corpus), a failing one to $(FUZZ_BUILD)/crash-* (search-crash-*);
# add those worth keeping to tests/fuzz/corpus (search_corpus), which `make test` replays.
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 180
fuzz: FUZZ_TARGET = fuzz_filter
fuzz: FUZZ_SEEDS = corpus
fuzz: FUZZ_DICT = filter.dict
fuzz: FUZZ_ARTIFACTS = $(FUZZ_BUILD)/
fuzz-search: FUZZ_TARGET = fuzz_search
fuzz-search: FUZZ_SEEDS = search_corpus
fuzz-search: FUZZ_DICT = search.dict
fuzz-search: FUZZ_ARTIFACTS = $(FUZZ_BUILD)/search-
fuzz fuzz-search: bootstrap
	@command -v clang++ >/dev/null || { echo "make $@ needs clang: apt-get install clang"; exit 1; }
	@CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVANA_FUZZ=ON >/dev/null
	@cmake --build $(FUZZ_BUILD) -j $(JOBS) --target $(FUZZ_TARGET)
	@mkdir -p $(FUZZ_BUILD)/$(FUZZ_SEEDS)
	$(FUZZ_BUILD)/tests/fuzz/$(FUZZ_TARGET) -max_total_time=$(FUZZ_SECONDS) -timeout=10 \
	  -dict=tests/fuzz/$(FUZZ_DICT) -artifact_prefix=$(FUZZ_ARTIFACTS) $(FUZZ_BUILD)/$(FUZZ_SEEDS) \
	  tests/fuzz/$(FUZZ_SEEDS)

package: build
	@cd $(BUILD) && cpack -G DEB

screenshots: build
	$(BUILD)/tools/korvana-screenshots docs/screenshots

format:
	@find src tools tests bench \( -name '*.cpp' -o -name '*.h' \) -print0 | xargs -0 clang-format -i

clean:
	rm -rf $(BUILD)
