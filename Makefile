# Entry points: `make demo` sets everything up and shows the main job; `make test` runs all tests.
.PHONY: setup build build-windows run demo test test-windows test-unit test-build link-order bench sanitize sanitize-quick fuzz format clean \
	install install-files package

JOBS ?= $(shell nproc)

setup:
	@bash scripts/setup.sh

build: setup
	@cmake --preset release >/dev/null
	@cmake --build --preset release -j $(JOBS)
	@$(MAKE) --no-print-directory build-windows

# build/windows/torvane.exe and tplugin.exe, cross-built with MinGW-w64 (libraries from
# scripts/windows_deps.sh, which `make setup` runs).
build-windows: setup
	@cmake --preset windows >/dev/null
	@cmake --build --preset windows -j $(JOBS)

run: demo

# `make install [PREFIX=/usr/local] [DESTDIR=...]`: the programs, manual pages and completion
# scripts.
PREFIX ?= /usr/local
BUILD_DIR ?= build/release
install: build
	@$(MAKE) --no-print-directory install-files BUILD_DIR=build/release

# The installation alone, from an already built tree. The directories it creates are 0755 whatever
# the installer's umask (cmake creates them through the umask).
install-files:
	@umask 022 && DESTDIR="$(DESTDIR)" cmake --install "$(BUILD_DIR)" --prefix "$(PREFIX)" >/dev/null

# build/release/torvane_<version>_<arch>.deb, installing the same files under /usr, and
# build/windows/torvane_<version>_windows_amd64.zip.
package: build
	@bash scripts/package.sh build/release build/release
	@bash scripts/package_windows.sh build/windows build/release/torvane build/windows >/dev/null
	@# The Scoop and WinGet manifests of the windows-amd64 zip, written beside it.
	@for z in build/windows/torvane_*_windows_amd64.zip; do \
	  [ ! -f "$$z" ] || python3 scripts/windows_manifests.py "$$z" build/windows/manifests; \
	done

demo: build
	@bash scripts/demo.sh build/release

test-build: setup
	@cmake --preset test >/dev/null
	@cmake --build --preset test -j $(JOBS)

test: test-build
	@cd build/test && ctest --output-on-failure -j $(JOBS) --timeout 900
	@$(MAKE) --no-print-directory sanitize-quick
	@$(MAKE) --no-print-directory test-windows

# The windows-amd64 build under Wine: the end-to-end cases of tests/windows/e2e.sh, each in a
# Wine prefix of its own, packed with the Linux build's tplugin.
test-windows: test-build
	@cmake --preset windows-test >/dev/null
	@cmake --build --preset windows-test -j $(JOBS)
	@bash tests/windows/e2e.sh build/windows-test build/test/tools/tplugin/tplugin

# The fast loop: in-process tests only.
test-unit: test-build
	@cd build/test && ctest --output-on-failure -j $(JOBS) -L unit

# Rewrites cmake/link_order.txt from the release build (needs valgrind).
link-order: build
	@python3 scripts/link_order.py build/release

bench: setup
	@cmake --preset release -DTORVANE_BUILD_BENCH=ON >/dev/null
	@cmake --build --preset release -j $(JOBS)
	@bash bench/run.sh build/release

sanitize: setup
	@cmake --preset sanitize >/dev/null
	@cmake --build --preset sanitize -j $(JOBS)
	@cd build/sanitize && ctest --output-on-failure -j $(JOBS) --timeout 1800

# The sanitizer pass that `make test` ends with, under ASan + UBSan (clang 16): the unit tests of
# everything that reads outside input, then the end-to-end suite (tmux screens included) against
# sanitized torvane and tplugin, so that a memory error in a command fails the run. `make
# sanitize` runs the whole suite.
SANITIZE_UNITS = test_core test_json test_plugins test_secrets test_alias test_credits test_config test_net
SANITIZE_TARGETS = $(SANITIZE_UNITS) torvane tplugin test_e2e
# lintian judges the form of the release binary (static, so PIE does not apply); the sanitized
# one is dynamic and built without PIE.
SANITIZE_E2E_SKIP = ^Install\.DebianPackageInstallsIntoAScratchRootAndPassesLintian$$
sanitize-quick: setup
	@cmake --preset sanitize >/dev/null
	@cmake --build --preset sanitize -j $(JOBS) --target $(SANITIZE_TARGETS)
	@set -e; for t in $(SANITIZE_UNITS); do \
	  exe=$$(find build/sanitize/tests -name $$t -type f -perm -u+x | head -1); \
	  echo "== $$t (ASan + UBSan)"; $$exe --gtest_brief=1; \
	done
	@echo "== end-to-end suite (ASan + UBSan)"
	@cd build/sanitize && ctest --output-on-failure -j $(JOBS) --timeout 1800 -L '^(e2e|tmux)$$' \
	  -E '$(SANITIZE_E2E_SKIP)'

FUZZ_SECONDS ?= 60
# Builds the libFuzzer targets (clang, ASan + UBSan) and runs each for FUZZ_SECONDS.
fuzz: setup
	@cmake --preset fuzz >/dev/null
	@nice -n 19 cmake --build --preset fuzz -j $(JOBS)
	@FUZZ_SECONDS=$(FUZZ_SECONDS) bash fuzz/run.sh

# clang-tidy and cppcheck over the whole tree; fails on any finding. Slow when cold (every check
# walks the standard library in every unit), so it is not part of `make test`.
lint: setup
	@JOBS=$(JOBS) nice -n 10 bash scripts/lint.sh

format:
	@clang-format -i $$(git ls-files '*.cpp' '*.hpp')

clean:
	rm -rf build
