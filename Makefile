# Orvelo — the commands of the README. Each one installs what it needs first.
BUILD_RUN ?= build/run
BUILD_RELEASE ?= build/release
BUILD_TEST ?= build/test
BUILD_WINDOWS ?= build/windows
BUILD_WINDOWS_TEST ?= build/windows-test
JOBS ?= $(shell nproc)
# Configuring builds scripts/linux-deps.sh's libraries once, with as many jobs.
export JOBS
CMAKE_COMMON = -G Ninja -DCMAKE_EXPORT_COMPILE_COMMANDS=ON
# The Windows builds: MinGW-w64 with the libraries scripts/windows-deps.sh cross-builds once.
CMAKE_WINDOWS = -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/mingw.cmake \
  -DORVELO_WINDOWS_PREFIX="$$(JOBS=$(JOBS) scripts/windows-deps.sh)"

.PHONY: run test build bench demo deps test-deps windows windows-test format clean

deps:
	scripts/install-deps.sh

test-deps:
	scripts/install-deps.sh --test

# Only the program: no tests, benchmarks, tools or test libraries.
run: deps
	cmake -S . -B $(BUILD_RUN) $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=Release -DORVELO_TESTS=OFF
	cmake --build $(BUILD_RUN) -j $(JOBS)
	@echo "Orvelo: http://127.0.0.1:47322/"
	$(BUILD_RUN)/app/orvelo

# The program with its tools and benchmarks, for make bench and make demo.
build: test-deps
	cmake -S . -B $(BUILD_RELEASE) $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD_RELEASE) -j $(JOBS)

# Orvelo.exe and the zip users download.
windows: test-deps
	cmake -S . -B $(BUILD_WINDOWS) $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=Release -DORVELO_TESTS=OFF \
	  $(CMAKE_WINDOWS)
	cmake --build $(BUILD_WINDOWS) -j $(JOBS)

# The Windows test suites, run under wine64 in a private prefix inside the build folder, and
# the comparison of the Windows OCR worker with the Linux one of the test build.
windows-test: test-deps
	cmake -S . -B $(BUILD_WINDOWS_TEST) $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=Debug $(CMAKE_WINDOWS) \
	  -DORVELO_LINUX_WORKER=$(CURDIR)/$(BUILD_TEST)/reader/orvelo-ocr
	cmake --build $(BUILD_WINDOWS_TEST) -j $(JOBS)
	tests/windows/run.sh $(BUILD_WINDOWS_TEST) -j $(JOBS)

test: test-deps
	scripts/check-format.sh
	scripts/check-layers.py
	cmake -S . -B $(BUILD_TEST) $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=Debug -DORVELO_SANITIZE=ON
	cmake --build $(BUILD_TEST) -j $(JOBS)
	scripts/check-thread-safety.py $(BUILD_TEST) $(JOBS)
	cd $(BUILD_TEST) && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
	  LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --output-on-failure -j $(JOBS) --output-junit $(CURDIR)/$(BUILD_TEST)/ctest-junit.xml
	scripts/check-skips.sh $(BUILD_TEST)/ctest-junit.xml
	$(MAKE) --no-print-directory windows-test
	@if [ -x tests/browser/run.sh ]; then tests/browser/run.sh $(BUILD_TEST); fi

bench: build
	bench/run.sh $(BUILD_RELEASE)

demo: build
	tools/demo/run.sh $(BUILD_RELEASE)

format:
	find . -path ./build -prune -o \( -name '*.cpp' -o -name '*.hpp' \) -print | xargs clang-format -i

clean:
	rm -rf build
