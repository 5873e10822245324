# Thin front over CMake. Each target first runs .ci/deps for what it needs
# (see there): `make run ARGS='<dir>'` needs CMake and a C++20 compiler.
BUILD      ?= build
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)
PREFIX     ?= /usr/local
CMAKE      ?= cmake
CPACK      ?= cpack
GENERATOR  := $(shell command -v ninja >/dev/null 2>&1 && echo "-G Ninja")
WERROR     := $(if $(CI),-DHEFTSCAN_WERROR=ON,)
# LISTING=portable builds the readdir listing instead of the system's own.
LISTING    ?=
LISTING_OPT := $(if $(LISTING),-DHEFTSCAN_LISTING=$(LISTING),)

# Every archive, package and Windows program header of a release carries this
# time, so that two builds of one commit give the same bytes: by default the
# commit's own, when the source is a git work tree of its own.
SOURCE_DATE_EPOCH ?= $(shell cd $(CURDIR) && [ -z "$$(git rev-parse --show-prefix 2>/dev/null || echo no)" ] \
                       && git log -1 --format=%ct 2>/dev/null)
ifneq ($(SOURCE_DATE_EPOCH),)
export SOURCE_DATE_EPOCH
endif

RELEASE_DIR := $(BUILD)/release
WINDOWS_DIR := $(BUILD)/windows
DIST_DIR    := $(BUILD)/dist
ASAN_DIR    := $(BUILD)/asan$(if $(LISTING),-$(LISTING),)
TSAN_DIR    := $(BUILD)/tsan
TSAN_TESTS  ?= Queue|StopRequest|Handoff|Progress|Run|Interrupt|E2e|PathText

# The Windows program, cross-built with MinGW-w64; its tests run under Wine.
WINDOWS_DIR      := $(BUILD)/windows
WINDOWS_TEST_DIR := $(BUILD)/windows-test
MINGW_TOOLCHAIN  := $(CURDIR)/cmake/mingw-w64.cmake
GTEST_SOURCE     ?= /usr/src/googletest

.PHONY: all release run test test-tsan install uninstall package dist clean deps windows test-windows
.PHONY: deps-build deps-package deps-test deps-tsan deps-windows deps-test-windows deps-dist deps-fuzz deps-release
.PHONY: deps-arm64 deps-cross arm64 test-arm64 test-s390x
.PHONY: deps-musl deps-macos test-musl macos macos-universal

all: release

# Everything every target needs.
deps:
	@./.ci/deps all

DIST_WINDOWS ?= yes
DIST_AARCH64 ?= yes
DIST_MACOS   ?= yes
deps-build:        ; @./.ci/deps build
deps-package:      ; @./.ci/deps package
deps-test:         ; @./.ci/deps test
deps-tsan:         ; @./.ci/deps tsan
deps-windows:      ; @./.ci/deps windows
deps-test-windows: ; @./.ci/deps test-windows
deps-dist:         ; @./.ci/deps build $(if $(filter no,$(DIST_WINDOWS)),,dist-windows) $(if $(filter no,$(DIST_AARCH64)),,arm64) $(if $(filter no,$(DIST_MACOS)),,macos)
# What the release tests add, for `make test` to run them whole.
deps-release:      ; @./.ci/deps release
deps-arm64:        ; @./.ci/deps arm64
deps-cross:        ; @./.ci/deps cross
deps-fuzz:         ; @./.ci/deps fuzz
deps-musl:         ; @./.ci/deps musl
deps-macos:        ; @./.ci/deps macos

$(RELEASE_DIR)/CMakeCache.txt: | deps-build
	$(CMAKE) -S . -B $(RELEASE_DIR) $(GENERATOR) -DCMAKE_BUILD_TYPE=Release -DHEFTSCAN_TESTS=OFF $(WERROR)

release: deps-build $(RELEASE_DIR)/CMakeCache.txt
	$(CMAKE) --build $(RELEASE_DIR) -j $(JOBS) --target heftscan

run: release
	./$(RELEASE_DIR)/heftscan $(ARGS)

$(ASAN_DIR)/CMakeCache.txt: | deps-test
	$(CMAKE) -S . -B $(ASAN_DIR) $(GENERATOR) -DCMAKE_BUILD_TYPE=Debug \
	  -DHEFTSCAN_SANITIZE=address,undefined $(WERROR) $(LISTING_OPT)

# Ends with the list of skipped tests and why, which ctest's summary leaves out.
test: deps-test $(ASAN_DIR)/CMakeCache.txt
	$(CMAKE) --build $(ASAN_DIR) -j $(JOBS)
	cd $(ASAN_DIR) && rm -f junit.xml && status=0 && { ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --output-on-failure -j $(JOBS) --output-junit $(abspath $(ASAN_DIR))/junit.xml $(CTEST_ARGS) \
	  || status=$$?; } && $(CMAKE) -DJUNIT=junit.xml -P $(CURDIR)/cmake/skipped_tests.cmake && exit $$status

$(TSAN_DIR)/CMakeCache.txt: | deps-tsan
	$(CMAKE) -S . -B $(TSAN_DIR) $(GENERATOR) -DCMAKE_BUILD_TYPE=Debug \
	  -DHEFTSCAN_SANITIZE=thread $(WERROR)

# The threaded parts (queue, progress line, run sequence, interrupt) under ThreadSanitizer.
test-tsan: deps-tsan $(TSAN_DIR)/CMakeCache.txt
	$(CMAKE) --build $(TSAN_DIR) -j $(JOBS)
	cd $(TSAN_DIR) && TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
	  ctest --output-on-failure -j $(JOBS) -R "$(TSAN_TESTS)"

$(WINDOWS_DIR)/CMakeCache.txt: | deps-windows
	$(CMAKE) -S . -B $(WINDOWS_DIR) $(GENERATOR) -DCMAKE_TOOLCHAIN_FILE=$(MINGW_TOOLCHAIN) \
	  -DCMAKE_BUILD_TYPE=Release -DHEFTSCAN_TESTS=OFF $(WERROR)

# build/windows/heftscan.exe, linked statically: no DLL needs to go with it.
windows: deps-windows $(WINDOWS_DIR)/CMakeCache.txt
	$(CMAKE) --build $(WINDOWS_DIR) -j $(JOBS) --target heftscan

$(WINDOWS_TEST_DIR)/CMakeCache.txt: | deps-test-windows
	$(CMAKE) -S . -B $(WINDOWS_TEST_DIR) $(GENERATOR) -DCMAKE_TOOLCHAIN_FILE=$(MINGW_TOOLCHAIN) \
	  -DCMAKE_BUILD_TYPE=Debug -DHEFTSCAN_GTEST_SOURCE=$(GTEST_SOURCE) $(WERROR)

# The test executable and the program under Wine, in a Wine prefix of their own.
test-windows: deps-test-windows $(WINDOWS_TEST_DIR)/CMakeCache.txt
	$(CMAKE) --build $(WINDOWS_TEST_DIR) -j $(JOBS)
	./tests/wine/run.sh $(WINDOWS_TEST_DIR) $(BUILD)/wineprefix

# Linux on 64-bit ARM and on IBM Z (s390x, big-endian), cross-built with
# Debian's compilers, every executable linked statically. Their tests run
# under qemu-user, and compare the program with the build machine's own
# (the release build) on one tree and history.
ARM64_DIR       := $(BUILD)/arm64
ARM64_TEST_DIR  := $(BUILD)/arm64-test
S390X_TEST_DIR  := $(BUILD)/s390x-test
ARM64_TOOLCHAIN := $(CURDIR)/cmake/aarch64-linux-gnu.cmake
S390X_TOOLCHAIN := $(CURDIR)/cmake/s390x-linux-gnu.cmake
CROSS_TEST_OPTS  = $(GENERATOR) -DCMAKE_BUILD_TYPE=Debug -DHEFTSCAN_GTEST_SOURCE=$(GTEST_SOURCE) \
  -DHEFTSCAN_HOST_BIN=$(abspath $(RELEASE_DIR))/heftscan $(WERROR)

$(ARM64_DIR)/CMakeCache.txt: | deps-arm64
	$(CMAKE) -S . -B $(ARM64_DIR) $(GENERATOR) -DCMAKE_TOOLCHAIN_FILE=$(ARM64_TOOLCHAIN) \
	  -DCMAKE_BUILD_TYPE=Release -DHEFTSCAN_TESTS=OFF $(WERROR)

# build/arm64/heftscan_static, the binary of the aarch64 release archive.
arm64: deps-arm64 $(ARM64_DIR)/CMakeCache.txt
	$(CMAKE) --build $(ARM64_DIR) -j $(JOBS) --target heftscan_static

$(ARM64_TEST_DIR)/CMakeCache.txt: | deps-cross
	$(CMAKE) -S . -B $(ARM64_TEST_DIR) -DCMAKE_TOOLCHAIN_FILE=$(ARM64_TOOLCHAIN) $(CROSS_TEST_OPTS)

$(S390X_TEST_DIR)/CMakeCache.txt: | deps-cross
	$(CMAKE) -S . -B $(S390X_TEST_DIR) -DCMAKE_TOOLCHAIN_FILE=$(S390X_TOOLCHAIN) $(CROSS_TEST_OPTS)

test-arm64: deps-cross release $(ARM64_TEST_DIR)/CMakeCache.txt
	$(CMAKE) --build $(ARM64_TEST_DIR) -j $(JOBS)
	./tests/qemu/run.sh $(ARM64_TEST_DIR)

test-s390x: deps-cross release $(S390X_TEST_DIR)/CMakeCache.txt
	$(CMAKE) --build $(S390X_TEST_DIR) -j $(JOBS)
	./tests/qemu/run.sh $(S390X_TEST_DIR)

# Builds with zig 0.11.0 (clang 16, libc++ 16), which `.ci/deps zig` keeps
# in a cache outside the source tree; zig keeps its own cache beside it.
ZIG          = $(shell ./.ci/deps zig-path)
ZIG_OPTS     = $(GENERATOR) -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/zig.cmake -DHEFTSCAN_ZIG=$(ZIG) \
  -DHEFTSCAN_GTEST_SOURCE=$(GTEST_SOURCE) -DHEFTSCAN_INSTALL_TESTS=OFF $(WERROR)
MUSL_DIR     := $(BUILD)/musl
MACOS_X86_DIR := $(BUILD)/macos-x86_64
MACOS_ARM_DIR := $(BUILD)/macos-arm64
MACOS_DIR    := $(BUILD)/macos
LIPO         ?= llvm-lipo-14
OTOOL        ?= llvm-otool-14

# Linux with musl and libc++, every executable static; its tests run here,
# natively, and compare its program with the release build's on one tree.
$(MUSL_DIR)/CMakeCache.txt: | deps-musl
	$(CMAKE) -S . -B $(MUSL_DIR) $(ZIG_OPTS) -DHEFTSCAN_ZIG_TARGET=x86_64-linux-musl \
	  -DCMAKE_BUILD_TYPE=Debug -DHEFTSCAN_CROSS_CHECK=ON

test-musl: deps-musl release $(MUSL_DIR)/CMakeCache.txt
	$(CMAKE) --build $(MUSL_DIR) -j $(JOBS)
	cd $(MUSL_DIR) && HEFTSCAN_HOST_BIN=$(abspath $(RELEASE_DIR))/heftscan \
	  ctest --output-on-failure -j $(JOBS) $(CTEST_ARGS)

# macOS 11 or later on x86-64 and arm64, from the headers and libSystem
# stubs that zig carries. build/macos/heftscan is the universal binary.
$(MACOS_X86_DIR)/CMakeCache.txt: | deps-macos
	$(CMAKE) -S . -B $(MACOS_X86_DIR) $(ZIG_OPTS) -DHEFTSCAN_ZIG_TARGET=x86_64-macos.11.0 \
	  -DCMAKE_BUILD_TYPE=Release

$(MACOS_ARM_DIR)/CMakeCache.txt: | deps-macos
	$(CMAKE) -S . -B $(MACOS_ARM_DIR) $(ZIG_OPTS) -DHEFTSCAN_ZIG_TARGET=aarch64-macos.11.0 \
	  -DCMAKE_BUILD_TYPE=Release

macos-universal: deps-macos $(MACOS_X86_DIR)/CMakeCache.txt $(MACOS_ARM_DIR)/CMakeCache.txt
	$(CMAKE) --build $(MACOS_X86_DIR) -j $(JOBS) --target heftscan
	$(CMAKE) --build $(MACOS_ARM_DIR) -j $(JOBS) --target heftscan
	mkdir -p $(MACOS_DIR)
	$(LIPO) -create -output $(MACOS_DIR)/heftscan $(MACOS_X86_DIR)/heftscan $(MACOS_ARM_DIR)/heftscan

# The programs, and the test executables linked for both: they cannot run
# here, but they compile against libc++ and the macOS headers. Then what
# each binary is, by otool.
macos: macos-universal
	$(CMAKE) --build $(MACOS_X86_DIR) -j $(JOBS) --target heftscan_tests
	$(CMAKE) --build $(MACOS_ARM_DIR) -j $(JOBS) --target heftscan_tests
	OTOOL=$(OTOOL) LIPO=$(LIPO) ./tests/macos/check.sh $(MACOS_X86_DIR) $(MACOS_ARM_DIR) $(MACOS_DIR)/heftscan

# Says so when the prefix's bin is not on the PATH, with the line that puts it there.
install: release
	$(CMAKE) --install $(RELEASE_DIR) --prefix $(PREFIX)
	@bin='$(abspath $(PREFIX))/bin'; case ":$$PATH:" in *":$$bin:"*|*":$$bin/:"*) ;; *) \
	  echo "$$bin is not on the PATH. To run heftscan by its name, add this line to ~/.profile:"; \
	  echo "  export PATH=\"$$bin:\$$PATH\""; esac

uninstall:
	@if [ -f $(RELEASE_DIR)/install_manifest.txt ]; then \
	  xargs rm -fv < $(RELEASE_DIR)/install_manifest.txt; \
	else echo "nothing installed from $(RELEASE_DIR)"; fi

# The Debian package lands in $(RELEASE_DIR) (or PACKAGE_DIR when given).
# cpack works in $(RELEASE_DIR)/cpack, so that its staging tree stays in the
# build tree whatever PACKAGE_DIR is. It installs the `deb` component alone,
# whose manifest is install_manifest_deb.txt: the one of `make install` stays
# for `make uninstall`. The umask is set as the modes of the package's own
# members (ar's) follow it.
PACKAGE_OUT := $(abspath $(or $(PACKAGE_DIR),$(RELEASE_DIR)))
package: deps-package release
	rm -rf $(RELEASE_DIR)/cpack
	cd $(RELEASE_DIR) && umask 022 && $(CPACK) -G DEB -B $(abspath $(RELEASE_DIR))/cpack
	mkdir -p $(PACKAGE_OUT)
	mv $(RELEASE_DIR)/cpack/*.deb $(PACKAGE_OUT)/

# The release archives in $(DIST_DIR): the Linux ones (x86-64 and aarch64)
# with a static binary, the Windows one with heftscan.exe, the macOS one with
# the universal binary, and SHA256SUMS. DIST_WINDOWS=no leaves out the
# Windows archive, DIST_AARCH64=no the aarch64 one, DIST_MACOS=no the macOS one.
dist: deps-dist release
	$(CMAKE) --build $(RELEASE_DIR) -j $(JOBS) --target heftscan_static
	$(if $(filter no,$(DIST_WINDOWS)),,$(MAKE) windows)
	$(if $(filter no,$(DIST_AARCH64)),,$(MAKE) arm64)
	$(if $(filter no,$(DIST_MACOS)),,$(MAKE) macos-universal)
	$(CMAKE) -DBUILD_DIR=$(RELEASE_DIR) -DOUT_DIR=$(DIST_DIR) \
	  $(if $(filter no,$(DIST_MACOS)),,-DMACOS_BIN=$(MACOS_DIR)/heftscan) \
	  $(if $(filter no,$(DIST_WINDOWS)),,-DWINDOWS_BUILD_DIR=$(WINDOWS_DIR)) \
	  $(if $(filter no,$(DIST_AARCH64)),,-DAARCH64_BUILD_DIR=$(ARM64_DIR)) \
	  -P cmake/dist.cmake

clean:
	rm -rf $(BUILD)

# `make bench`: heftscan against the floor walk, du and the full-path walk on
# generated trees (see bench/run_bench.sh); BENCH_TREES picks items, e.g.
# `make bench BENCH_TREES='wide deep'` (default: wide many-dirs deep verydeep
# million wide-cold flat micro). `make bench-build` only builds the targets.
BENCH_TREES ?=
.PHONY: bench bench-build
bench: deps-build
	BUILD=$(BUILD) JOBS=$(JOBS) ./bench/run_bench.sh $(BENCH_TREES)

bench-build: deps-build
	BUILD=$(BUILD) JOBS=$(JOBS) BENCH_BUILD_ONLY=1 ./bench/run_bench.sh

# `make fuzz`: every libFuzzer target, built with clang, for FUZZ_SECONDS each.
FUZZ_SECONDS ?= 60
.PHONY: fuzz
fuzz: deps-fuzz
	FUZZ_DIR=$(BUILD)/fuzz FUZZ_SECONDS=$(FUZZ_SECONDS) JOBS=$(JOBS) ./fuzz/run.sh
