# Entry points. Every target installs what is missing first.
#   make check  - builds every configuration and runs every test (the Windows tests under Wine 8
#                 and under Wine 10, whose Debian 13 root scripts/wine10-root.sh makes once, as
#                 many side by side as the machine's cores and memory allow: cmake/SuiteWidth.cmake)
#   make demo   - the real install, upgrade and uninstall of the carried runtime under Wine
#   make fuzz   - each libFuzzer target for FUZZ_SECONDS (default 600)
#   (make check gives the targets a short smoke pass: SMOKE_SECONDS shared among them)
#   make bench  - the benchmarks under bench/
#   make release - the product alone, as a maker ships it (build/release): carries
#                  QPL_PACKAGE (the stand-in when empty), signed when QPL_SIGN_PKCS12
#                  and QPL_SIGN_PASSWORD_FILE are given (QPL_SIGN_TIMESTAMP_URL optional),
#                  with the return-code table for deployment tools beside it
FUZZ_SECONDS ?= 600
SMOKE_SECONDS ?= 24
QPL_PACKAGE ?=
QPL_SIGN_PKCS12 ?=
QPL_SIGN_PASSWORD_FILE ?=
QPL_SIGN_TIMESTAMP_URL ?=

.PHONY: all deps native sanitize windows fuzz-build check demo fuzz fuzz-smoke bench release clean clean-wine10-roots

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

# The demo runs the product and the stand-in packages alone: it builds no test.
demo: deps
	cmake --preset windows >/dev/null
	cmake --build --preset windows --target QPLInstaller qpl_runtime_packages
	scripts/demo.sh

bench: windows
	bench/run.sh

# Every setting is passed each time, so that one left in the cache by an
# earlier run (a certificate, a package) never applies unasked.
release: deps
	cmake --preset release -DQPL_PACKAGE="$(QPL_PACKAGE)" -DQPL_SIGN_PKCS12="$(QPL_SIGN_PKCS12)" \
	  -DQPL_SIGN_PASSWORD_FILE="$(QPL_SIGN_PASSWORD_FILE)" -DQPL_SIGN_TIMESTAMP_URL="$(QPL_SIGN_TIMESTAMP_URL)" >/dev/null
	cmake --build build/release --target QPLInstaller qpl_return_code_table
	tests/build/exe-layout-test.sh build/release/QPLInstaller.exe
	@exe=build/release/QPLInstaller.exe; \
	if [ -n "$(QPL_SIGN_PKCS12)" ]; then echo "$$exe: signed, signature verified"; else echo "$$exe: not signed"; fi; \
	echo "$$exe: time stamp $$(TZ=UTC x86_64-w64-mingw32-objdump -p $$exe | sed -n 's/^Time\/Date[[:space:]]*//p') UTC"; \
	echo "$$exe: $$(stat -c %s $$exe) bytes, SHA-256 $$(sha256sum $$exe | cut -d' ' -f1)"; \
	echo "build/release/QPLInstaller-return-codes.json: the return codes for Intune and Configuration Manager"

clean:
	rm -rf build

# The Debian 13 roots of other versions of the tree, shared by every clone on
# the machine: each one that no run is using goes.
clean-wine10-roots:
	scripts/wine10-root.sh --clean
