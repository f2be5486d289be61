# Entry points. Every target installs what is missing first.
#   make check  - builds every configuration and runs every test
#   make demo   - the real install, upgrade and uninstall of the carried runtime under Wine
#   make fuzz   - each libFuzzer target for FUZZ_SECONDS (default 600)
#   (make check gives the targets a short smoke pass: SMOKE_SECONDS shared among them)
#   make bench  - the benchmarks under bench/
FUZZ_SECONDS ?= 600
SMOKE_SECONDS ?= 24

.PHONY: all deps native sanitize windows fuzz-build check demo fuzz fuzz-smoke bench clean

all: native windows

deps:
	@scripts/install-deps.sh

native: deps
	cmake --preset native >/dev/null
	cmake --build --preset native

sanitize: deps
	cmake --preset sanitize >/dev/null
	cmake --build --preset sanitize

windows: deps
	cmake --preset windows >/dev/null
	cmake --build --preset windows

fuzz-build: deps
	cmake --preset fuzz >/dev/null
	cmake --build --preset fuzz

check: native sanitize windows fuzz-build
	ctest --preset native
	ctest --preset sanitize
	ctest --preset windows
	scripts/fuzz.sh --split $(SMOKE_SECONDS)

fuzz: fuzz-build
	scripts/fuzz.sh $(FUZZ_SECONDS)

demo: windows
	scripts/demo.sh

bench: windows
	bench/run.sh

clean:
	rm -rf build
